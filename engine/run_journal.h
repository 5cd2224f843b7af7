// The run's journal: a file in the target folder that says, before each step
// of the run that changes the machine, what the step is about to do, each
// record flushed to the disk before its step. A run ended from outside (the
// Task Manager, a crash, a power cut) leaves it behind, and the next start
// undoes the run or finishes it from it (journal_recovery.cpp) without the
// package; a run that ends, well or undone, removes it.
//
// The file is records one after the other, each
//   u32 n, the length of what follows up to the check
//   u8 kind, then the body, then a NUL (n bytes in all)
//   u32 CRC-32 of the n + 4 bytes before it
// so that a journal cut short (by the kill itself) is read up to its last
// whole record. Texts in a body end with a NUL; paths are full paths.
//   B  the run:  target folder, host product key, uninstall log (may be
//                empty), install-marker key under HKEY_CURRENT_USER, the
//                marker's value name (both empty without a marker)
//   D  a folder about to be created
//   F  a file about to be created where there was none
//   S  a host file about to be set aside: the original, then its copy
//      (the file the run makes in its place comes with it)
//   M  the marker about to be written: u8 1 when it had a value, u32 its
//      type, its data
//   L  the log about to be changed: u32 its attributes, u32 its length
//      (kNoLength before the length is read)
//   C  the run stands: the log is complete; the copies go. Its body is
//      the marker's new value as M holds the old one (u8 1, u32 its type,
//      its data), or a NUL alone where the run wrote no marker, so that
//      completing the run writes the marker again
//   R  a recovery that could not finish everything
#pragma once

#include <cstdint>
#include <memory>

#include "kit/cfile.h"
#include "kit/cstring.h"

namespace journal {

constexpr char kName[] = "~SFXJRNL.TMP";
constexpr uint32_t kNoLength = 0xFFFFFFFFu;

enum Kind : char {
  kRun = 'B',
  kFolder = 'D',
  kFile = 'F',
  kSetAside = 'S',
  kMarker = 'M',
  kLog = 'L',
  kCommit = 'C',
  kRetry = 'R',
};

// A record under construction: texts with their NULs, words little-endian.
class Record {
 public:
  explicit Record(char kind);
  Record& Text(const char* text);
  Record& Word(uint32_t value);
  Record& Bytes(const char* data, int size);
  // The record as it is written: its length in front, the final NUL and
  // the check added.
  const CString& Finish();

 private:
  CString bytes_;
};

// A journal's whole records, in order, up to the first that is cut or
// damaged.
class Records {
 public:
  // Reads all of `file`; false when it cannot be read.
  bool Read(CFile& file);
  uint32_t Size() const { return size_; }
  uint32_t Count() const { return count_; }
  char KindAt(uint32_t i) const { return data_[starts_[i] + 4]; }
  // The body of record i; its texts end within it.
  const char* BodyAt(uint32_t i) const { return &data_[starts_[i] + 5]; }
  // The length of the body (without the final NUL).
  uint32_t BodySizeAt(uint32_t i) const;
  bool Has(char kind) const;
  // Where the last whole record ends (0 without one).
  uint32_t End() const { return end_; }

 private:
  std::unique_ptr<char[]> data_;
  std::unique_ptr<uint32_t[]> starts_;
  uint32_t size_ = 0;
  uint32_t count_ = 0;
  uint32_t end_ = 0;
};

// The nth text of a body (0-based).
const char* TextAt(const char* body, int index);
uint32_t WordOf(const char* body);

}  // namespace journal

// The journal as the run writes it.
class RunJournal {
 public:
  // Creates the journal in `folder` (with its trailing backslash; in the
  // root of its volume where the name would not fit MAX_PATH) and writes
  // the run's record `run`. A journal there that the start-up left alone
  // (another folder's, or one whose first record is damaged) is replaced;
  // one that another installer holds open is not. False, with
  // nothing left behind, when either fails.
  bool Begin(const char* folder, journal::Record& run);
  // Opens the journal an earlier run left in `folder`, for reading and
  // appending; false when there is none, or another installer holds it.
  bool Open(const char* folder);
  CFile& File() { return file_; }
  // Appends a record and flushes it to the disk; false when either fails
  // (the step it covers must then not be taken). Without a journal begun
  // (a step taken outside a run) there is nothing to write: true.
  bool Put(journal::Record& record);
  bool Put(char kind, const char* text);
  // Closes and deletes the journal, once the changed folders are flushed
  // (the steps it covered, done or undone, must not come back without
  // it); one that cannot be deleted now is deleted at the next restart.
  void Remove();
  // Closes the journal and leaves it for the next start.
  void Keep() { file_.Abort(); }
  // Flushes every folder in which a step the journal recorded made, renamed
  // or removed a name (a folder, a file, a set-aside copy), or that holds
  // an entry noted here, so that a power cut keeps the names as well as the
  // bytes. Where the system opens no folder (Windows 9x) or refuses the
  // flush, nothing more can be done: the run goes on.
  void FlushChangedFolders();
  // Notes the folder that holds `path` (a file, or a folder with its
  // trailing backslash) as one whose entries change.
  void NoteChangedName(const char* path);

 private:
  CFile file_;
  CString path_;
  CStringList changedFolders_;
};

// Makes the names in `folder` durable (FlushFileBuffers on the folder's
// handle); false where the system cannot.
bool FlushFolder(const char* folder);

// Deletes the file at `path` (read-only or not), and adds it to `later`
// when it cannot be deleted now.
void DeleteOrList(const char* path, CStringList& later);
