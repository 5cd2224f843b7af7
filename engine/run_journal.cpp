#include "engine/run_journal.h"

#include <cstring>

#include "engine/cstring_text.h"
#include "engine/file_removal.h"
#include "engine/file_rights.h"
#include "engine/restart_deletion.h"
#include "engine/target_path.h"
#include "package/crc32.h"
#include "platform/file_attributes.h"
#include "platform/services.h"
#include "engine/run_undo.h"
#include "text/path_text.h"

using platform::Os;
using journal::kFirst;
using journal::kSecond;

namespace {

constexpr int kSetAsideTries = 999;

// The journal lies in the target folder, or where its name would not fit
// there, in the root of its volume (as the set-aside copies do).
CString JournalFolder(const char* folder) {
  if (std::strlen(folder) + sizeof journal::kName > platform::kMaxPathBuffer) {
    return VolumeRootOf(folder);
  }
  return folder;
}

bool OpenJournal(CFile& file, const CString& path, unsigned create,
                 const void* descriptor = nullptr) {
  return file.Open(path, create | CFile::modeReadWrite | CFile::shareExclusive, descriptor);
}

// Renames what lies under the journal's name `path` in `place` to the first
// free "~SFXJnnn.TMP" there; false when nothing is there or it cannot be
// moved.
bool SetAsideJournal(const CString& place, const CString& path, CString* setAside) {
  if (platform::ReadAttributes(path) == platform::kInvalidAttributes) return false;
  for (int k = 1; k <= kSetAsideTries; ++k) {
    setAside->Format("%s~SFXJ%03d.TMP", place.c_str(), k);
    if (platform::ReadAttributes(*setAside) != platform::kInvalidAttributes) continue;
    if (Os().MoveFileA(path, *setAside)) return true;
    break;
  }
  setAside->Empty();
  return false;
}

}  // namespace

CString journal::PathFor(const char* folder, char letter) {
  // Built in place: the folder, then the name appended to it.
  CString path = JournalFolder(folder);
  const int nameStart = path.GetLength();
  if (path != folder) {
    // In the volume's root: a name of this folder's own.
    uint32_t crc = 0;
    for (const char* p = folder; *p != '\0';) {
      const size_t n = pathtext::CharLength(p);
      const char c = pathtext::FoldLetter(*p);
      crc = package::Crc32(crc, n == 1 ? &c : p, n);
      p += n;
    }
    char name[] = "~SFXJ0000000000.TMP";
    for (int i = 14; i >= 5; --i, crc /= 10) name[i] = static_cast<char>('0' + crc % 10);
    path += name;
  } else {
    path += kName;
  }
  path.GetBufferSetLength(path.GetLength())[nameStart + 4] = letter;
  return path;
}

bool RunJournal::Begin(const char* folder, const journal::RunRecord& run, CString* setAside) {
  kept_.Empty();
  setAside->Empty();
  // On Windows NT only Administrators, SYSTEM and the installer's user may
  // change it: the recovery trusts no other journal. Where the system
  // gives no rights, it is made as any file.
  JournalDescriptor rights;
  const JournalDescriptor::Result made = rights.Build();
  if (made == JournalDescriptor::kFailed) return false;
  const void* descriptor = made == JournalDescriptor::kReady ? rights.Get() : nullptr;
  // Made anew, never opened over a file that is there (which may be a link
  // to anywhere).
  const unsigned create = CFile::modeCreate | CFile::modeCreateNew;
  const CString place = JournalFolder(folder);
  for (char letter = kFirst;; letter = kSecond) {
    path_ = journal::PathFor(folder, letter);
    if (OpenJournal(file_, path_, create, descriptor) ||
        (SetAsideJournal(place, path_, setAside) && OpenJournal(file_, path_, create, descriptor))) {
      break;
    }
    // A file that stays under the first name (another process holds it
    // open) may be the journal of a run that no start could finish yet: a
    // run made beside it would be undone by its recovery later. Only one
    // that none of those who make journals owns is certainly none of ours.
    if (letter == kSecond || TrustedFile(path_, false)) {
      path_.Empty();
      return false;
    }
  }
  if (!Put(run)) {
    Remove();
    return false;
  }
  // The journal's own name first: every later step relies on finding it.
  FlushFolder(DriveAndFolderOf(path_));
  return true;
}

bool RunJournal::Open(CString path) {
  path_ = static_cast<CString&&>(path);
  if (OpenJournal(file_, path_, 0)) return true;
  path_.Empty();
  return false;
}

bool RunJournal::Put(journal::Record& record) {
  const CString& bytes = record.Finish();
  lastStart_ = kept_.GetLength();
  kept_ += bytes;
  // Steps taken on their own, outside a run (as the tests take them), have
  // no journal file to write to.
  if (path_.IsEmpty()) return true;
  if (file_.Write(bytes, static_cast<uint32_t>(bytes.GetLength())) && file_.Flush()) return true;
  Withdraw();
  return false;
}

void RunJournal::FlushChangedFolders() {
  journal::Records records;
  if (path_.IsEmpty() || !records.Take(kept_) || records.Count() == 0) return;
  journal::RunRecord run;
  if (records.Decode(0, &run)) ::FlushChangedFolders(records, run.folder);
}

void RunJournal::Remove() {
  file_.Abort();
  if (path_.IsEmpty()) return;
  FlushChangedFolders();
  CStringList later;
  DeleteOrList(path_, later);
  ScheduleDeletionAtRestart(later);
  path_.Empty();
}

bool FlushFolder(const char* folder) {
  const platform::Handle handle = Os().OpenFolderA(folder);
  if (handle == platform::kInvalidHandle) return false;
  const bool flushed = Os().FlushFileBuffers(handle);
  Os().CloseHandle(handle);
  return flushed;
}

namespace {

void AddOnce(CStringList& folders, const CString& folder) {
  for (POSITION pos = folders.GetHeadPosition(); pos != nullptr;) {
    if (pathtext::SamePath(folders.GetNext(pos), folder)) return;
  }
  folders.AddTail(folder);
}

// Notes the folder holding `path` (a file, or a folder with its trailing
// backslash) in `folders`, where the path is one the run may change: inside
// the target folder, or a copy in its volume's root.
void NoteFolderOf(const char* path, const char* targetFolder, CStringList& folders) {
  CString named(path);
  if (pathtext::EndsWithBackslash(named)) named.GetBufferSetLength(named.GetLength() - 1);
  const CString folder = DriveAndFolderOf(named);
  if (LiesInsideFolder(path, targetFolder, false) || pathtext::SamePath(folder, VolumeRootOf(targetFolder))) {
    AddOnce(folders, folder);
  }
}

}  // namespace

void FlushChangedFolders(const journal::Records& records, const char* targetFolder) {
  CStringList folders;
  for (uint32_t i = 0; i < records.Count(); ++i) {
    journal::FolderRecord folder;
    journal::FileRecord file;
    journal::SetAsideRecord aside;
    journal::RunRecord run;
    if (records.Decode(i, &folder)) {
      NoteFolderOf(folder.path, targetFolder, folders);
    } else if (records.Decode(i, &file)) {
      NoteFolderOf(file.path, targetFolder, folders);
    } else if (records.Decode(i, &aside)) {
      NoteFolderOf(aside.original, targetFolder, folders);
      NoteFolderOf(aside.copy, targetFolder, folders);
    } else if (records.KindAt(i) == journal::kLog && records.Decode(0, &run) &&
               run.logPath[0] != '\0') {
      AddOnce(folders, DriveAndFolderOf(run.logPath));
    }
  }
  for (POSITION pos = folders.GetHeadPosition(); pos != nullptr;) FlushFolder(folders.GetNext(pos));
}
