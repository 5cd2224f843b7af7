// The one rule for a relative path that must name, as Windows reads it, the
// file its text spells under the folder it is joined to: shared by the
// packager's tools (which refuse such a path at build time, naming the
// fault) and the installer (which refuses it in a package entry and in a
// journal record). Windows drops a component's trailing dots and blanks,
// opens a device for a device name in any folder, takes a colon for a drive
// or a stream, and reads "." and ".." as folders of their own; a path with
// any of these names something else than its text, or something outside.
#pragma once

#include <cstddef>

namespace pathtext {

enum class PathFault : unsigned char {
  kNone,
  kEmpty,                // no text, or an empty component (separators in a row, or one at the end)
  kAbsolute,             // begins with a separator
  kColon,                // a drive, a drive-relative form or a stream name
  kDotDot,               // a component ".."
  kDot,                  // a component "."
  kTrailingDotOrBlank,   // a component that ends in a dot or a blank
  kDevice,               // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension
};

// The fault of one component of `length` bytes (which holds no separator),
// or kNone.
PathFault CheckPathComponent(const char* name, size_t length);

// The first fault of the relative path `path` (code page 932, components
// separated by backslashes or slashes, found character by character), or
// kNone. With `folder`, the path of a folder, it may end with one backslash.
PathFault CheckRelativePath(const char* path, bool folder = false);

}  // namespace pathtext
