// Relative paths of package entries: made from a manifest's UTF-8 path, and
// split again when a package is checked or extracted. A relative path is
// code page 932, components separated by backslashes; it is never absolute,
// carries no drive or colon, has no empty, "." or ".." component and fits
// 259 bytes.
#pragma once

#include <string>
#include <vector>

#include "text/path_text.h"

namespace sfxpack {

// `utf8` uses '/' or '\' between components. False with `error` (an English
// phrase such as "contains a '..' component") when it is not a valid
// relative path, names a file that Windows cannot create under that name,
// or cannot be written in code page 932.
bool MakeRelativePath(const std::string& utf8, std::string* cp932, std::string* error);

// True when the file name `name` (one component) names a device on
// Windows rather than a file: CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9,
// in either case, also with an extension or blanks before it. `device`
// (optional) gets the device's name.
bool IsWindowsDeviceName(const std::string& name, std::string* device = nullptr);

// Splits a package's relative path (code page 932) into its components,
// double-byte aware, at backslashes and slashes. False with `error` when
// the path could lead outside the target folder, is malformed, or names a
// file that Windows would not create under that name (a device, a name
// that ends in a dot or a blank, a reserved character): the installer
// refuses such an entry, and a Windows extract would write to the device.
bool SplitRelativePath(const std::string& cp932, std::vector<std::string>* components,
                       std::string* error);

// Upper-cases ASCII letters outside double-byte characters, for comparing
// paths as the Windows file system does (the text layer's folding).
using pathtext::FoldCase;

}  // namespace sfxpack
