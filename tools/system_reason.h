// The system's own text for a Win32 error code, as the Windows tools give it
// in their messages (FormatMessage: "File not found", "Access denied"), in
// UTF-8 without the final period and line break. Windows build only.
#pragma once

#include <string>

namespace tools {

std::string SystemReason(unsigned long code);

}  // namespace tools
