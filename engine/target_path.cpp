#include "engine/target_path.h"

#include <cstring>

#include "kit/cstring.h"
#include "platform/full_path.h"
#include "platform/services.h"
#include "text/path_rule.h"
#include "text/path_text.h"

using platform::FullPath;

namespace {

// True when `normal` is `relative` with every slash that is a character of
// its own written as a backslash, and nothing else changed.
bool SpelledAs(const char* normal, const char* relative) {
  size_t i = 0;
  while (relative[i] != '\0') {
    const size_t n = pathtext::CharLength(relative + i);
    for (size_t k = 0; k < n; ++k) {
      char c = relative[i + k];
      if (n == 1 && c == '/') c = '\\';
      if (normal[i + k] != c) return false;
    }
    i += n;
  }
  return normal[i] == '\0';
}

// The system's reading of `relative` under `folder` must be the folder's
// own full path followed by the same text: a name the system takes for a
// device, or reads otherwise than the rule above expects, fails here.
bool ReadsAsWritten(const char* folder, const char* relative) {
  char joined[platform::kMaxPathBuffer];
  char base[platform::kMaxPathBuffer];
  char full[platform::kMaxPathBuffer];
  // The joined path: one that does not fit MAX_PATH names no file.
  const size_t folderLength = std::strlen(folder);
  const size_t relativeLength = std::strlen(relative);
  if (folderLength + relativeLength >= sizeof joined) return false;
  std::memcpy(joined, folder, folderLength);
  std::memcpy(joined + folderLength, relative, relativeLength + 1);
  if (!FullPath(folder, base) || !FullPath(joined, full)) return false;
  // The same text gives the same reading of the folder's part.
  const char* rest = pathtext::AfterPathPrefix(full, base);
  return pathtext::EndsWithBackslash(base) && rest != nullptr && SpelledAs(rest, relative);
}

}  // namespace

bool NamesInsideFolder(const char* folder, const char* relative) {
  return pathtext::CheckRelativePath(relative) == pathtext::PathFault::kNone &&
         ReadsAsWritten(folder, relative);
}

bool LiesInsideFolder(const char* path, const char* folder, bool askSystem) {
  // A folder's record ends with its backslash, which the rule allows here.
  const char* relative = pathtext::AfterPathPrefix(path, folder);
  if (relative == nullptr) return false;
  return pathtext::CheckRelativePath(relative, true) == pathtext::PathFault::kNone &&
         (!askSystem || ReadsAsWritten(folder, relative));
}
