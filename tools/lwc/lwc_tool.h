// The `lwc` command line tool: packs a file into one LWC block and expands
// a block back into a file. It uses the platform-free codec only, so it
// runs without the Windows services.
#pragma once

#include <iosfwd>
#include <string>

namespace lwc {

// Runs `lwc` with its arguments (argv[0] is the program name). Returns the
// exit code: 0 done, 1 failed (a damaged block, an unreadable input, an
// unwritable output), 2 a usage error.
// "-" as IN reads `in` (standard input when null), "-" as OUT writes `out`.
// `reason`, when given, says why the last file operation failed (called right
// after the failure); without it the C runtime's strerror(errno) does.
using ReasonSource = std::string (*)();
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            std::istream* in = nullptr, ReasonSource reason = nullptr);

// True when the last component of `path` (after a backslash, slash or drive
// colon) is a Windows device name such as NUL, con.txt or COM1: on Windows
// such an OUT is written into as a device, as /dev/null is elsewhere.
bool NamesWindowsDevice(const std::string& path);

// A one-line description of a decoder result code (kDamaged and
// kBadArgument apart, though both are reported as result 6).
const char* ResultName(unsigned code);

}  // namespace lwc
