#include "text/path_text.h"

#include <cstring>

namespace pathtext {

namespace {
constexpr size_t kMaxFolderBytes = 255;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

size_t CharLength(const char* p) {
  return IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

const char* FindChar(const char* text, char c) {
  for (const char* p = text; *p != '\0'; p += CharLength(p)) {
    if (*p == c) return p;
  }
  return nullptr;
}

namespace {
// The last character of `text`, or null when it is empty.
const char* LastChar(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; p += CharLength(p)) last = p;
  return last;
}

}  // namespace

bool EndsWithBackslash(const char* text) {
  const char* last = LastChar(text);
  return last != nullptr && *last == '\\';
}

bool EndsWithSeparator(const char* text) {
  // A lead byte is never a separator, so the first byte of the last
  // character decides.
  const char* last = LastChar(text);
  return last != nullptr && IsSeparator(*last);
}

const char* AfterPathPrefix(const char* path, const char* prefix) {
  while (*prefix != '\0') {
    size_t np = 0, nq = 0;
    if (FoldedChar(path, &np) != FoldedChar(prefix, &nq)) return nullptr;
    path += np;
    prefix += nq;
  }
  return path;
}

bool SamePath(const char* a, const char* b) {
  const char* rest = AfterPathPrefix(a, b);
  return rest != nullptr && *rest == '\0';
}

DriveFolder FindDriveFolder(const char* path) {
  DriveFolder parts{0, 0};
  const char* rest = path;
  if (path[0] != '\0' && path[1] == ':' && !IsLeadByte(static_cast<unsigned char>(path[0]))) {
    parts.driveLength = 2;
    rest = path + 2;
  }
  const char* end = nullptr;  // one past the last separator
  for (const char* p = rest; *p != '\0'; p += CharLength(p)) {
    if (*p == '\\' || *p == '/') end = p + 1;
  }
  if (end == nullptr) return parts;
  // Keep at most 255 bytes, cut at a character boundary.
  size_t keep = 0;
  for (const char* p = rest; p < end;) {
    size_t n = CharLength(p);
    if (keep + n > kMaxFolderBytes) break;
    keep += n;
    p += n;
  }
  parts.folderLength = keep;
  return parts;
}

size_t VolumeRootLength(const char* path) {
  const DriveFolder parts = FindDriveFolder(path);
  if (parts.driveLength != 0) return parts.driveLength;
  if (path[0] == '\\' && path[1] == '\\') {
    // \\server\share: the server name, then the share name, each ended by
    // a backslash (or the end of the text).
    const char* p = path + 2;
    for (int part = 0; part < 2 && *p != '\0'; ++part) {
      while (*p != '\0' && *p != '\\') p += CharLength(p);
      if (part == 0 && *p == '\\') ++p;
    }
    return static_cast<size_t>(p - path);
  }
  return 0;
}

}  // namespace pathtext
