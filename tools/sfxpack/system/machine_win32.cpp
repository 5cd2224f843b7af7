// Windows side of machine.h.
#include <windows.h>

#include "tools/sfxpack/system/machine.h"

namespace sfxpack {

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
}

}  // namespace sfxpack
