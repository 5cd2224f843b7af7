// The device names of Windows: a file name whose base is CON, PRN, AUX, NUL,
// COM1-COM9 or LPT1-LPT9 opens that device in any folder, with any
// extension, whether such a file exists or not. Shared by the installer's
// path rule (text/path_rule.h), the simulated Windows, and the packager's
// tools, which must write into such a name as into a device (never through
// a temporary file beside it, which is the device too) or refuse it.
#pragma once

#include <cstddef>

namespace pathtext {

// The length of the device's name (3 or 4) when the file name `name` (one
// component, `length` bytes) opens a device on Windows, or 0 for the name of
// a file: the device is the name's first bytes, upper-cased ("NUL" for
// "nul.txt" or "Nul .log"). Letters of either case and blanks before the
// extension count as Windows counts them.
size_t DeviceNameLength(const char* name, size_t length);

}  // namespace pathtext
