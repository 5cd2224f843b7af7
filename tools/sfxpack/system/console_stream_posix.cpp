// POSIX side of console_stream.h: the C++ library's own streams.
#include <iostream>

#include "tools/sfxpack/system/console_stream.h"

namespace sfxpack {

std::ostream& StandardOutput() { return std::cout; }
std::ostream& StandardError() { return std::cerr; }

}  // namespace sfxpack
