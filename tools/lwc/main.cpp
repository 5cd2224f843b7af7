// lwc: packs files into LWC blocks and expands them again.
#include <cerrno>
#include <cstring>
#include <iostream>

#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "tools/system_reason.h"
#endif

#include "tools/lwc/lwc_tool.h"
#include "tools/version.h"

#if defined(_WIN32)
namespace {

// The C runtime keeps the system's error code of its last failed call in
// _doserrno; its text is the one sfxpack.exe gives. A failure that did not
// come from the system falls back to the C runtime's text.
std::string SystemReasonOfLastCall() {
  const unsigned long code = _doserrno;
  return code != 0 ? tools::SystemReason(code) : std::strerror(errno);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "lwc " << tools::kToolsVersion << " (" << tools::kToolsPlatform << ")\n";
    return 0;
  }
#if defined(_WIN32)
  // Blocks pass through "-" byte for byte, without line-end translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  return lwc::RunTool(argc, argv, std::cout, std::cerr, nullptr, SystemReasonOfLastCall);
#else
  return lwc::RunTool(argc, argv, std::cout, std::cerr);
#endif
}
