// The package's text fields and the text layer's path parts as the kit's
// strings. The engine holds its texts in CString: the installer stub links
// no standard string code.
#pragma once

#include <cstddef>

#include "kit/cstring.h"
#include "package/field_text.h"
#include "text/path_text.h"

// A fixed-width field's text, up to its terminator or its width (one
// function for the fields of every width).
CString FieldString(const char* field, size_t width);
template <size_t N>
__attribute__((always_inline)) inline CString FieldString(const char (&field)[N]) {
  return FieldString(field, N);
}

// The drive and folder of `path` joined: C:\Host\Uninst.exe gives C:\Host\.
inline CString DriveAndFolderOf(const char* path) {
  const pathtext::DriveFolder parts = pathtext::FindDriveFolder(path);
  return CString(path, static_cast<int>(parts.driveLength + parts.folderLength));
}

// The root of the volume that holds `path`, with its trailing backslash.
inline CString VolumeRootOf(const char* path) {
  // Built in place: one string, no temporary for the concatenation.
  CString root(path, static_cast<int>(pathtext::VolumeRootLength(path)));
  root += '\\';
  return root;
}
