#include "package/crc32.h"

namespace package {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7, bits reversed

// Four tables of 256 entries (4 KiB), made by the compiler. tables[0] is the
// usual byte-at-a-time table; tables[k][b] is the CRC of byte b followed by
// k zero bytes, so that four bytes are folded in with four look-ups and no
// dependency between them ("slicing by 4"). Against the byte-at-a-time loop
// it takes fewer instructions per byte, and the tables fit even a 486's
// 8 KiB cache.
struct Tables {
  uint32_t t[4][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? kPolynomial ^ (c >> 1) : c >> 1;
    tables.t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 4; ++k) {
      const uint32_t previous = tables.t[k - 1][i];
      tables.t[k][i] = (previous >> 8) ^ tables.t[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.t[0][1] == 0x77073096u, "CRC-32 table");
static_assert(kTables.t[0][255] == 0x2D02EF8Du, "CRC-32 table");

}  // namespace

#if defined(CRC32_SMALL)

// A build that must stay small (the installer stub) makes the byte-at-a-time
// table at the first call, in memory that takes no room in the program file,
// and folds one byte a step.
uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? kPolynomial ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (size-- != 0) c = table[(c ^ *p++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

#else

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const uint32_t(&t)[4][256] = kTables.t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (size >= 4) {
    // Little-endian order, whatever the alignment; compilers make this one
    // load on x86.
    c ^= uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    c = t[3][c & 0xFFu] ^ t[2][(c >> 8) & 0xFFu] ^ t[1][(c >> 16) & 0xFFu] ^ t[0][c >> 24];
    p += 4;
    size -= 4;
  }
  while (size-- != 0) c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

#endif

}  // namespace package
