#include "engine/link_check.h"

#include <cstring>

#include "platform/file_attributes.h"
#include "platform/services.h"
#include "text/path_text.h"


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
    if (IsLinkAttributes(platform::ReadAttributes(level))) return true;
  }
  return false;
}

bool IsLink(const char* path) { return IsLinkAttributes(platform::ReadAttributes(path)); }

bool IsPlainFile(const char* path, const CFile& file) {
  if (IsLink(path)) return false;
  // Some network redirectors answer the query partly or not at all: only
  // what it does say refuses the file.
  platform::FileInformation information;
  if (!file.GetInformation(&information)) return true;
  return !(information.attributes & (platform::kAttrDirectory | platform::kAttrReparsePoint)) &&
         information.links <= 1;
}
