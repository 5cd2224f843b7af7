#include "engine/link_check.h"

#include <cstring>

#include "platform/services.h"
#include "text/path_text.h"

using platform::Os;

namespace {

bool IsLinkAttributes(uint32_t attributes) {
  return attributes != platform::kInvalidAttributes &&
         (attributes & platform::kAttrReparsePoint) != 0;
}

}  // namespace

bool PassesThroughLink(const char* path, const char* folder) {
  const size_t start = std::strlen(folder);
  if (std::strlen(path) <= start) return false;
  for (const char* p = path + start; *p != '\0'; p += pathtext::CharLength(p)) {
    if (!pathtext::IsSeparator(*p) || p[1] == '\0') continue;
    // The folder up to here, without its separator.
    const CString level(path, static_cast<int>(p - path));
    if (IsLinkAttributes(Os().GetFileAttributesA(level))) return true;
  }
  return false;
}

bool IsLink(const char* path) { return IsLinkAttributes(Os().GetFileAttributesA(path)); }

bool IsPlainFile(const char* path, const CFile& file) {
  platform::FileInformation information;
  return !IsLink(path) && file.GetInformation(&information) &&
         !(information.attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)) &&
         information.links == 1;
}
