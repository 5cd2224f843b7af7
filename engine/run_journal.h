// The run's journal: a file in the target folder that says, before each step
// of the run that changes the machine, what the step is about to do, each
// record flushed to the disk before its step. A run ended from outside (the
// Task Manager, a crash, a power cut) leaves it behind, and the next start
// undoes the run or finishes it from it (journal_recovery.cpp) without the
// package; a run that ends, well or undone, removes it. The run keeps the
// same records in memory, and its own undo works from them (run_undo.h).
// The records' format: journal_records.h.
#pragma once

#include <cstdint>

#include "engine/journal_records.h"
#include "kit/cfile.h"
#include "kit/cstring.h"

namespace journal {
constexpr char kName[] = "~SFXJRNL.TMP";

// The letter after "~SFX" in the journal's first and second names.
constexpr char kFirst = 'J';
constexpr char kSecond = 'K';

// Where the journal of a run into `folder` (with its trailing backslash)
// lies: kName in the folder, or where that would not fit MAX_PATH, in the
// root of its volume (as the set-aside copies do) under a name of that
// folder's own, "~SFXJ" and ten digits of the CRC-32 of its path (letters
// folded, double-byte characters as they are), so that runs into two long
// folders of one volume keep a journal each. With `letter` kSecond, the
// journal's second name ("~SFXKRNL.TMP"): a run takes it while a file
// under the first that no one of ours made stays there, held open by
// another process; the start-up looks for both.
CString PathFor(const char* folder, char letter = kFirst);
}  // namespace journal

// The journal as the run writes it.
class RunJournal {
 public:
  // Creates the journal in `folder` (with its trailing backslash; in the
  // root of its volume where the name would not fit MAX_PATH) and writes
  // the run's record `run`. False, with nothing left behind, when either
  // fails. A file already there under the journal's name (one the start-up
  // could not act on: another folder's or host's, damaged, read-only, a
  // link, a folder) is first set aside under a name of its own,
  // "~SFXJnnn.TMP" beside it, given in `setAside` (else left empty), so
  // that it never stops more than one start; one that cannot be moved (held
  // open by another process) is left there, and where Administrators,
  // SYSTEM or this user made it (it may be a journal no start could act
  // on yet), the run fails; else the journal takes its second name.
  bool Begin(const char* folder, const journal::RunRecord& run, CString* setAside);
  // Opens the journal `path` an earlier run left, for reading and
  // appending; false when there is none, or another process holds it.
  bool Open(CString path);
  CFile& File() { return file_; }
  // The journal's full path (empty while none is open).
  const CString& Path() const { return path_; }
  // Appends a record, to the file (flushed to the disk) and to the records
  // the run keeps; false when the file's write or flush fails (the step it
  // covers must then not be taken, and the kept records do not hold it).
  // Without a journal begun (a step taken outside a run) only the kept
  // records grow.
  template <class T>
  bool Put(const T& typed) {
    journal::Record record = journal::Encode(typed);
    return Put(record);
  }
  bool Put(journal::Record& record);
  // Takes the last record back from the kept ones: its step failed and
  // changed nothing, so the run's own undo has nothing to do for it. (On
  // the disk it stays: a later start finds nothing of it either way.)
  void Withdraw() { kept_.GetBufferSetLength(lastStart_); }
  // Every record the run put, as written.
  const CString& Kept() const { return kept_; }
  // Flushes every folder in which a step the run recorded makes, renames or
  // removes a name, and the log's folder once the log has changed
  // (FlushChangedFolders below).
  void FlushChangedFolders();
  // Closes and deletes the journal, once the folders whose names its steps
  // changed are flushed (the steps, done or undone, must not come back
  // without it); one that cannot be deleted now is deleted at the next
  // restart.
  void Remove();
  // Closes the journal and leaves it for the next start.
  void Keep() { file_.Abort(); }

 private:
  CFile file_;
  CString path_;
  CString kept_;
  int lastStart_ = 0;
};

// Makes the names in `folder` durable: FlushFileBuffers on the folder's
// handle. False where the system cannot (Windows 9x opens no folder); the
// caller goes on then, as nothing more can be done.
bool FlushFolder(const char* folder);

// Flushes, once each, every folder in which a record of `records` makes,
// renames or removes a name (a folder D, a file F, a set-aside S: both of
// its names), and the folder of the run's uninstall log where an L record
// says it changed (its attributes are in the folder's entry on FAT), so
// that a power cut keeps the names as well as the bytes. Only folders
// inside `targetFolder`, the folder itself and its volume's root (where
// copies and the journal may lie) are flushed.
void FlushChangedFolders(const journal::Records& records, const char* targetFolder);
