#include "platform/full_path.h"

namespace platform {

bool FullPath(const char* path, char (&out)[kMaxPathBuffer]) {
  const uint32_t n = Os().GetFullPathNameA(path, out, sizeof out);
  return n != 0 && n < sizeof out;
}

}  // namespace platform
