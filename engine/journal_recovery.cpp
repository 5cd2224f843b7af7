#include "engine/journal_recovery.h"

#include <cstring>

#include "engine/cstring_text.h"
#include "engine/extraction.h"
#include "engine/message_texts.h"
#include "engine/restart_deletion.h"
#include "engine/run_journal.h"
#include "engine/run_undo.h"
#include "engine/show_message.h"
#include "platform/settable_attributes.h"

using platform::Os;
using journal::TextAt;

namespace {

bool Exists(const char* path) {
  return Os().GetFileAttributesA(path) != platform::kInvalidAttributes;
}

// The journal is a file that anyone who can write to the folder can make:
// it moves and deletes nothing outside the target folder but the run's own
// copies in the volume's root (CopyPlace).
bool Inside(const char* path, const char* folder) {
  const size_t n = std::strlen(folder);
  return std::strlen(path) > n && SamePath(CString(path, static_cast<int>(n)), folder) &&
         StaysInsideTarget(path + n);
}

// Where the run sets a host file's copy aside: inside the target folder, or,
// where the copy's name would not fit there, in the root of the target's
// volume under a name "~SFXnnnn.TMP". A copy named anywhere else is not
// touched.
bool CopyPlace(const char* copy, const char* folder) {
  if (Inside(copy, folder)) return true;
  const CString root = VolumeRootOf(folder);
  const size_t n = static_cast<size_t>(root.GetLength());
  const char* name = copy + n;
  if (std::strlen(copy) != n + 12 || !SamePath(CString(copy, static_cast<int>(n)), root) ||
      std::strncmp(name, "~SFX", 4) != 0 || std::strcmp(name + 8, ".TMP") != 0) {
    return false;
  }
  for (int i = 4; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool RestoreMarker(const char* keyPath, const char* name, const char* body, uint32_t size) {
  platform::RegKey key = nullptr;
  if (size < 5 || Os().RegOpenKeyExA(platform::kHkeyCurrentUser, keyPath,
                                     platform::kKeyAllAccess, &key) != platform::kErrorSuccess) {
    return false;
  }
  long result;
  if (body[0] != 0) {
    result = Os().RegSetValueExA(key, name, journal::WordOf(body + 1),
                                 reinterpret_cast<const uint8_t*>(body + 5), size - 5);
  } else {
    result = Os().RegDeleteValueA(key, name);
    if (result == platform::kErrorFileNotFound) result = platform::kErrorSuccess;
  }
  // On the disk before the journal that says it goes (where the system
  // cannot flush, as the run itself, the value still stands).
  if (result == platform::kErrorSuccess) Os().RegFlushKey(key);
  Os().RegCloseKey(key);
  return result == platform::kErrorSuccess;
}

// Cuts the log back to `length` (kNoLength: keeps its bytes) and gives it
// back `attributes`. A log that has gone has nothing to put back.
bool RestoreLog(const char* path, uint32_t attributes, uint32_t length) {
  if (!Exists(path)) return true;
  if (length != journal::kNoLength) {
    CFile log;
    uint64_t now = 0;
    if (!Os().SetFileAttributesA(path, platform::kAttrNormal) ||
        !log.Open(path, CFile::modeReadWrite | CFile::shareExclusive) || !log.GetLength(&now) ||
        (now > length && (!log.SetLength(length) || !log.Flush())) || !log.Close()) {
      return false;
    }
  }
  return Os().SetFileAttributesA(path, platform::SettableAttributes(attributes));
}

}  // namespace

StepResult FinishInterruptedRun(const char* targetFolder, const char* hostKey,
                                const char* logPath) {
  RunJournal found;
  if (!found.Open(targetFolder)) return kGoOn;
  journal::Records records;
  const bool read = records.Read(found.File());
  // Cut off before its first record was whole: that run changed nothing.
  if (read && records.Size() == 0) {
    found.Remove();
    return kGoOn;
  }
  const char* run = records.Count() != 0 ? records.BodyAt(0) : nullptr;
  if (!read || run == nullptr || records.KindAt(0) != journal::kRun ||
      !SamePath(run, targetFolder) || std::strcmp(TextAt(run, 1), hostKey) != 0) {
    found.Keep();
    return kGoOn;
  }
  // Only this host's log is put back.
  const bool ownLog = SamePath(TextAt(run, 2), logPath);

  // With the commit record the run stood, and only its copies of the
  // replaced host files are left to discard; without it, the run is undone
  // newest step first. Every step looks at what is there, so that undoing
  // again what is undone already (a recovery ended from outside in its
  // turn) changes nothing.
  const bool stood = records.Has(journal::kCommit);
  bool complete = true;
  CStringList later;
  for (uint32_t i = records.Count(); i-- > 1;) {
    const char kind = records.KindAt(i);
    const char* body = records.BodyAt(i);
    const uint32_t size = records.BodySizeAt(i);
    const char* copy = TextAt(body, 1);
    const bool inside = Inside(body, targetFolder);
    // The folders whose entries this start changes are flushed before the
    // journal goes.
    if (kind == journal::kFolder || kind == journal::kFile || kind == journal::kSetAside) {
      if (inside) found.NoteChangedName(body);
      if (kind == journal::kSetAside && CopyPlace(copy, targetFolder)) found.NoteChangedName(copy);
    }
    if (kind == journal::kLog && ownLog) found.NoteChangedName(logPath);
    if (stood) {
      // The marker the run wrote, written again: a power cut may have lost
      // it while the journal was kept.
      if (kind == journal::kCommit && size >= 5 && body[0] == 1) {
        complete &= RestoreMarker(TextAt(run, 3), TextAt(run, 4), body, size);
      }
      // A copy already gone was discarded before the run was ended.
      if (kind == journal::kSetAside && inside && CopyPlace(copy, targetFolder) && Exists(copy)) {
        DeleteOrList(copy, later);
      }
      continue;
    }
    switch (kind) {
      case journal::kFolder:
        // A folder that holds something else now stays.
        if (inside) Os().RemoveDirectoryA(body);
        break;
      case journal::kFile:
        if (!inside) break;
        RemoveRunFile(body);
        complete &= !Exists(body);
        break;
      case journal::kSetAside:
        // While the copy is there, whatever the run put in the original's
        // place goes and the original comes back; once the copy has gone,
        // the original is in its place (or was never moved).
        if (!inside || !CopyPlace(copy, targetFolder)) break;
        if (Exists(copy)) {
          RemoveRunFile(body);
          complete &= PutBack(ReplacedFile{body, copy});
        } else {
          complete &= Exists(body);
        }
        break;
      case journal::kMarker:
        complete &= RestoreMarker(TextAt(run, 3), TextAt(run, 4), body, size);
        break;
      case journal::kLog:
        complete &= !ownLog || size < 8 ||
                    RestoreLog(logPath, journal::WordOf(body), journal::WordOf(body + 4));
        break;
      default:
        break;
    }
  }
  ScheduleDeletionAtRestart(later);
  if (complete || records.Has(journal::kRetry)) {
    // A journal that could not be finished on an earlier start either is
    // given up rather than stop every later run.
    found.Remove();
    if (complete) ShowMessage(stood ? kInterruptedCompleted : kInterruptedUndone, platform::kMbOk);
    return kGoOn;
  }
  // What is left stays in the journal, marked as tried once; a record cut
  // short goes first, so that the mark can be read (cutting leaves the
  // position at the end).
  if (found.File().SetLength(records.End())) found.Put(journal::kRetry, "");
  found.Keep();
  ShowMessage(kInterruptedLeftOver, platform::kMbOk);
  return kStop;
}
