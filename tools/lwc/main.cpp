// lwc: packs files into LWC blocks and expands them again.
#include <cstring>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "package/lwc_tool.h"
#include "tools/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "lwc " << tools::kToolsVersion << " (" << tools::kToolsPlatform << ")\n";
    return 0;
  }
#if defined(_WIN32)
  // Blocks pass through "-" byte for byte, without line-end translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  return lwc::RunTool(argc, argv, std::cout, std::cerr);
}
