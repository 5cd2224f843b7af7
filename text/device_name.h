// The device names of Windows: a file name whose base is CON, PRN, AUX, NUL,
// COM1-COM9 or LPT1-LPT9 opens that device in any folder, with any
// extension, whether such a file exists or not. Shared by the packager's
// tools, which must write into such a name as into a device (never through a
// temporary file beside it, which is the device too) or refuse it.
#pragma once

#include <cstddef>

namespace pathtext {

// The device that the file name `name` (one component, `length` bytes)
// opens on Windows, in upper case ("NUL" for "nul.txt" or "Nul .log"), or
// null for the name of a file. Letters of either case and blanks before the
// extension count as Windows counts them.
const char* WindowsDeviceName(const char* name, size_t length);

}  // namespace pathtext
