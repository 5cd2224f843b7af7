#include "engine/set_aside.h"

#include <cstring>

#include "engine/cstring_text.h"
#include "platform/file_attributes.h"
#include "platform/full_path.h"
#include "platform/services.h"
#include "text/path_text.h"

using platform::Os;

namespace {

constexpr int kCopyTries = 1000;
const char kCopyNameFormat[] = "%s~SFX%04d.TMP";

// The folder part of a full path (up to and including its last separator).
CString FolderOf(const char* path) {
  size_t end = 0;
  for (const char* p = path; *p != '\0'; p += pathtext::CharLength(p)) {
    if (pathtext::IsSeparator(*p)) end = static_cast<size_t>(p - path) + 1;
  }
  return CString(path, static_cast<int>(end));
}

// True when a copy's name fits in `folder` (with the terminator, in
// MAX_PATH).
bool CopyFits(const char* folder) {
  return folder[0] != '\0' && pathtext::EndsWithSeparator(folder) &&
         std::strlen(folder) + kCopyNameLength < platform::kMaxPathBuffer;
}

// Renames `original` to the first free copy name in `folder`, once the
// journal holds both names. A rename that fails takes its record back from
// the run's own records: nothing moved.
bool MoveAsideInto(const char* folder, const char* original, CString* copy,
                   RunJournal& journal) {
  for (int k = 1; k <= kCopyTries; ++k) {
    copy->Format(kCopyNameFormat, folder, k);
    if (platform::ReadAttributes(*copy) != platform::kInvalidAttributes) continue;
    if (!journal.Put(journal::SetAsideRecord{original, *copy})) return false;
    if (Os().MoveFileA(original, *copy)) return true;
    journal.Withdraw();
    return false;
  }
  return false;
}

}  // namespace

bool IsCopyName(const char* name) {
  if (std::strlen(name) != kCopyNameLength || std::strncmp(name, "~SFX", 4) != 0 ||
      std::strcmp(name + 8, ".TMP") != 0) {
    return false;
  }
  for (int i = 4; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

CString CopyFolderFor(const char* original, const char* targetFolder) {
  CString place = FolderOf(original);
  if (CopyFits(place)) return place;
  char target[platform::kMaxPathBuffer];
  if (platform::FullPath(targetFolder, target) && CopyFits(target)) return CString(target);
  place = VolumeRootOf(original);
  if (CopyFits(place)) return place;
  return CString();
}

bool SetAside(const char* original, const char* targetFolder, CString* copy,
              RunJournal& journal) {
  const CString place = CopyFolderFor(original, targetFolder);
  return !place.IsEmpty() && MoveAsideInto(place, original, copy, journal);
}
