#include "engine/run_undo.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/cstring_text.h"
#include "engine/extraction.h"
#include "engine/file_removal.h"
#include "engine/file_rights.h"
#include "engine/link_check.h"
#include "engine/piece_io.h"
#include "engine/restart_deletion.h"
#include "engine/retried_removal.h"
#include "engine/set_aside.h"
#include "engine/target_path.h"
#include "kit/cfile.h"
#include "platform/file_attributes.h"
#include "text/path_text.h"

using platform::Os;
using pathtext::SamePath;

namespace {

// Whether a file is there, asked two ways: a query that fails must not make
// the undo take a host file's copy for gone. A name with wildcards names no
// file of a run.
bool Exists(const char* path) {
  if (platform::ReadAttributes(path) != platform::kInvalidAttributes) return true;
  return pathtext::FindChar(path, '*') == nullptr && pathtext::FindChar(path, '?') == nullptr &&
         Os().FindFile(path);
}

// Where a run sets a host file's copy aside: under a copy's name in the one
// place the run picks for that file (CopyFolderFor): next to it, or in the
// target folder, or in the root of the volume. A copy named anywhere else is
// not touched; nor, from a journal on the disk, is one in the root that is
// no plain file, or that on Windows NT Administrators, SYSTEM or the user
// do not own (anyone may make a file or a folder there).
bool IsCopyPlace(const char* copy, const char* original, const char* folder, bool fromDisk) {
  const CString place = CopyFolderFor(original, folder);
  const char* name = pathtext::AfterPathPrefix(copy, place);
  if (place.IsEmpty() || name == nullptr || !IsCopyName(name)) return false;
  if (LiesInsideFolder(copy, folder, fromDisk) || !fromDisk) return true;
  const uint32_t attributes = platform::ReadAttributes(copy);
  // One that is gone has nothing to move.
  if (attributes == platform::kInvalidAttributes) return !Exists(copy);
  return (attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)) == 0 &&
         TrustedFile(copy, false);
}

// Puts a host file that was set aside back by copying its bytes, for when
// it cannot be renamed back: a piece at a time through one buffer, so that
// a file of any size needs no more memory (a Windows 9x heap refuses a
// single block of 256 MB). The copy goes only once the original is whole
// again, with its attributes.
bool CopyBack(const char* original, const char* copy) {
  uint32_t attributes = platform::ReadAttributes(copy);
  if (attributes == platform::kInvalidAttributes) return false;
  CFile from;
  if (!from.Open(copy, CFile::modeRead | CFile::shareDenyWrite)) return false;
  uint64_t length = 0;
  if (!from.GetLength(&length) || length > UINT32_MAX) return false;
  CFile to;
  if (!to.Open(original, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
    return false;
  }
  AnswerPacer pacer(nullptr);
  // The bytes reach the disk before the copy, their only other place, goes.
  if (!CopyInPieces(from, to, static_cast<uint32_t>(length), pacer, nullptr) || !to.Flush() ||
      !to.Close()) {
    return false;
  }
  from.Abort();
  if (!platform::WriteAttributes(original, attributes)) return false;
  DeleteFileRetried(copy);
  return true;
}

// While the copy is there, whatever the run put in the original's place
// goes and the original comes back (by a rename, which keeps its bytes and
// attributes, or else by copying its bytes back); once the copy has gone,
// the original is in its place (or was never moved).
bool PutBack(const char* original, const char* copy) {
  if (!Exists(copy)) return Exists(original);
  // Only a plain file comes back: never a folder, a link or a second name
  // of another file planted under a copy's name.
  {
    CFile file;
    if (!file.Open(copy, CFile::modeRead | CFile::shareDenyNone) || !IsPlainFile(copy, file)) {
      return false;
    }
  }
  DeleteEvenReadOnly(original);
  // Bytes are copied back only into a file of its own, never through a link
  // left in the original's place.
  return MoveFileRetried(copy, original) || (!IsLink(original) && CopyBack(original, copy));
}

bool RestoreMarker(const journal::MarkerRecord& marker, const UndoScope& scope) {
  // A marker that is not this package's is not the undo's to touch.
  if (scope.markerName[0] == '\0') return true;
  platform::RegKey key = scope.markerKey;
  if (key == nullptr && Os().RegOpenKeyExA(platform::kHkeyCurrentUser, scope.markerKeyPath,
                                           platform::kKeyAllAccess,
                                           &key) != platform::kErrorSuccess) {
    return false;
  }
  long result;
  if (marker.hadValue) {
    result = Os().RegSetValueExA(key, scope.markerName, marker.type,
                                 reinterpret_cast<const uint8_t*>(marker.data), marker.size);
  } else {
    result = Os().RegDeleteValueA(key, scope.markerName);
    if (result == platform::kErrorFileNotFound) result = platform::kErrorSuccess;
  }
  // On the disk before the journal that could restore it goes (where the
  // system cannot flush, the value still stands).
  if (result == platform::kErrorSuccess) Os().RegFlushKey(key);
  if (key != scope.markerKey) Os().RegCloseKey(key);
  return result == platform::kErrorSuccess;
}

// Cuts the log back to its length (kNoLength: keeps its bytes) and gives it
// back its attributes. A log that has gone has nothing to put back.
bool RestoreLog(const char* path, const journal::LogRecord& log) {
  const uint32_t attributes = platform::ReadAttributes(path);
  if (attributes == platform::kInvalidAttributes && !Exists(path)) return true;
  if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReparsePoint)) {
    return false;
  }
  if (log.length != journal::kNoLength) {
    // Only a read-only log needs its attributes changed to be opened; the
    // cut is on the disk once flushed. A log that is not a plain file (a
    // second name of another) is not cut.
    CFile file;
    uint64_t now = 0;
    const bool readOnly =
        attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReadOnly);
    if ((readOnly &&
         !platform::WriteAttributes(path, attributes & ~platform::kAttrReadOnly)) ||
        !file.Open(path, CFile::modeReadWrite | CFile::shareExclusive) ||
        !IsPlainFile(path, file) || !file.GetLength(&now) ||
        (now > log.length && (!file.SetLength(log.length) || !file.Flush()))) {
      return false;
    }
  }
  return platform::WriteAttributes(path, log.attributes);
}

}  // namespace

bool UndoRun(const journal::Records& records, const UndoScope& scope) {
  bool complete = true;
  for (uint32_t i = records.Count(); i-- > 0;) {
    journal::FolderRecord folder;
    journal::FileRecord file;
    journal::SetAsideRecord aside;
    journal::MarkerRecord marker;
    journal::LogRecord log;
    // A folder or file the run made: one path, checked the same way for
    // both.
    const char* made = nullptr;
    const bool isFolder = records.Decode(i, &folder);
    if (isFolder) {
      made = folder.path;
    } else if (records.Decode(i, &file)) {
      made = file.path;
    }
    // An item reached through a link is left alone, and the undo is not
    // complete.
    if (made != nullptr) {
      if (!LiesInsideFolder(made, scope.folder, scope.fromDisk)) continue;
      if (PassesThroughLink(made, scope.folder)) {
        complete = false;
        continue;
      }
      if (isFolder) {
        // A folder that holds something else now stays.
        RemoveDirectoryRetried(made);
      } else {
        DeleteEvenReadOnly(made);
        complete &= !Exists(made);
      }
    } else if (records.Decode(i, &aside)) {
      if (!LiesInsideFolder(aside.original, scope.folder, scope.fromDisk) ||
          !IsCopyPlace(aside.copy, aside.original, scope.folder, scope.fromDisk)) {
        continue;
      }
      complete &= !PassesThroughLink(aside.original, scope.folder) &&
                  !PassesThroughLink(aside.copy, scope.folder) &&
                  PutBack(aside.original, aside.copy);
    } else if (records.Decode(i, &marker)) {
      complete &= RestoreMarker(marker, scope);
    } else if (records.Decode(i, &log)) {
      if (scope.logPath[0] == '\0') continue;
      complete &= !(LiesInsideFolder(scope.logPath, scope.folder, false) &&
                    PassesThroughLink(scope.logPath, scope.folder)) &&
                  RestoreLog(scope.logPath, log);
    }
  }
  return complete;
}

bool DiscardCopies(const journal::Records& records, const char* folder, bool fromDisk) {
  // A copy that cannot be deleted now (on Windows NT a program running from
  // the replaced file: renamed, but not deletable while it runs) is deleted
  // at the next restart rather than left behind unlisted; one that cannot
  // be scheduled either stays. A copy already gone was discarded before.
  CStringList later;
  bool complete = true;
  for (uint32_t i = 0; i < records.Count(); ++i) {
    journal::SetAsideRecord aside;
    if (!records.Decode(i, &aside) || !LiesInsideFolder(aside.original, folder, fromDisk) ||
        !IsCopyPlace(aside.copy, aside.original, folder, fromDisk)) {
      continue;
    }
    // Only a file goes, and only by its own name: never through a link, and
    // never a folder or a link planted under a copy's name.
    const uint32_t attributes = platform::ReadAttributes(aside.copy);
    if (PassesThroughLink(aside.copy, folder) ||
        (attributes != platform::kInvalidAttributes &&
         (attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)))) {
      complete = false;
    } else if (attributes != platform::kInvalidAttributes || Exists(aside.copy)) {
      DeleteOrList(aside.copy, later);
    }
  }
  ScheduleDeletionAtRestart(later);
  return complete;
}

bool RewriteMarker(const journal::Records& records, const UndoScope& scope) {
  for (uint32_t i = records.Count(); i-- > 0;) {
    journal::CommitRecord commit;
    if (!records.Decode(i, &commit)) continue;
    if (!commit.markerWritten || scope.markerName[0] == '\0') return true;
    const journal::MarkerRecord value{true, commit.type, commit.data, commit.size};
    return RestoreMarker(value, scope);
  }
  return true;
}
