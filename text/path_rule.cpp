#include "text/path_rule.h"

#include "text/device_name.h"
#include "text/path_text.h"

namespace pathtext {

PathFault CheckPathComponent(const char* name, size_t length) {
  if (length == 0) return PathFault::kEmpty;
  // A colon is never the second byte of a character (those are 0x40 and
  // above), nor is a dot or a blank: bytes may be looked at one by one.
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == ':') return PathFault::kColon;
  }
  if (name[0] == '.' && length <= 2 && name[length - 1] == '.') {
    return length == 2 ? PathFault::kDotDot : PathFault::kDot;
  }
  const char last = name[length - 1];
  if (last == '.' || last == ' ') return PathFault::kTrailingDotOrBlank;
  if (DeviceNameLength(name, length) != 0) return PathFault::kDevice;
  return PathFault::kNone;
}

PathFault CheckRelativePath(const char* path, bool folder) {
  if (*path == '\0') return PathFault::kEmpty;
  if (IsSeparator(*path)) return PathFault::kAbsolute;
  const char* start = path;
  for (const char* p = path;; p += CharLength(p)) {
    if (*p != '\0' && !IsSeparator(*p)) continue;
    // A folder's own trailing backslash ends the path.
    if (folder && *p == '\0' && p == start && p[-1] == '\\') return PathFault::kNone;
    const PathFault fault = CheckPathComponent(start, static_cast<size_t>(p - start));
    if (fault != PathFault::kNone || *p == '\0') return fault;
    start = p + 1;
  }
}

}  // namespace pathtext
