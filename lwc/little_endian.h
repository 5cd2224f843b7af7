// Little-endian 32-bit words as every record of the package and the LWC
// block stores them, read and written byte by byte so that neither the
// alignment nor the byte order of the machine matters.
#pragma once

#include <cstdint>

namespace package {

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace package
