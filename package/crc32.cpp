#include "package/crc32.h"

#if defined(CRC32_SMALL) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

namespace package {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7, bits reversed

// Table-driven CRC ("slicing by n"): tables[0] is the usual byte-at-a-time
// table; tables[k][b] is the CRC of byte b followed by k zero bytes. A step
// of n bytes takes n look-ups, byte i of the step in tables[n - 1 - i]
// (the first four XORed with the CRC so far), XORed together: they do not
// depend on one another, so a processor overlaps them, and the step takes
// fewer instructions per byte than the byte-at-a-time loop.
using Table = uint32_t[256];

// Fills tables[0] to tables[count - 1]; usable by the compiler (constexpr)
// and at run time.
constexpr void FillTables(Table* tables, int count) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
    tables[0][i] = c;
  }
  for (int k = 1; k < count; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
}

// Little-endian order, whatever the alignment; compilers make this one load
// on x86.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four bytes of `w` through tables[3], [2], [1], [0], lowest byte first.
__attribute__((always_inline)) inline uint32_t Look4(uint32_t w, const Table* t) {
  return t[3][w & 0xFFu] ^ t[2][(w >> 8) & 0xFFu] ^ t[1][(w >> 16) & 0xFFu] ^ t[0][w >> 24];
}

inline uint32_t StepByte(uint32_t c, uint8_t byte, const Table* t) {
  return t[0][(c ^ byte) & 0xFFu] ^ (c >> 8);
}

}  // namespace

#if defined(CRC32_SMALL)

// A build that must stay small (the installer stub) makes eight tables
// (8 KiB) at the first call, in zero-initialised memory that takes no room
// in the program file. It folds eight bytes a step where the processor's
// first-level cache holds the 8 KiB with room to spare for the bytes
// streaming through, and one byte a step (1 KiB of table) where it does not:
// the 386, the 486 (8 KiB for code and data together) and the Pentium (8 KiB
// for data) have no CPUID or one of family 4 or 5; the Pentium Pro and every
// later processor say family 6 or more, and have 16 KiB of data cache or
// more.
namespace {

Table smallTables[8];
bool eightAStep;  // chosen with the tables

bool TablesFitWithRoom() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // False without CPUID (the 386 and most 486s) or without its leaf 1.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return ((eax >> 8) & 0xFu) >= 6;  // family 6, or 15 (then the extended family)
#else
  return true;
#endif
}

void MakeTablesOnce() {
  if (smallTables[0][1] != 0) return;  // made (the entry of byte 1 is not 0)
  eightAStep = TablesFitWithRoom();
  FillTables(smallTables, 8);
}

// The CRC so far, `c` (inverted), over `size` bytes at `p`, eight bytes a
// step or one.
uint32_t Fold(uint32_t c, const uint8_t* p, size_t size, bool eight) {
  const Table* t = smallTables;
  if (eight) {
    // The second four bytes go through the tables as they are in memory:
    // fewer registers and instructions on the i386 than taking a word apart.
    for (const uint8_t* end = p + (size & ~size_t{7}); p != end; p += 8) {
      c = Look4(c ^ Load32(p), t + 4) ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    size &= 7;
  }
  for (; size != 0; --size) c = StepByte(c, *p++, t);
  return c;
}

}  // namespace

unsigned Crc32StepBytes() {
  MakeTablesOnce();
  return eightAStep ? 8 : 1;
}

uint32_t Crc32InSteps(uint32_t crc, const void* data, size_t size, unsigned stepBytes) {
  MakeTablesOnce();
  return ~Fold(~crc, static_cast<const uint8_t*>(data), size, stepBytes == 8);
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  MakeTablesOnce();
  return ~Fold(~crc, static_cast<const uint8_t*>(data), size, eightAStep);
}

#else

// The tools and the native builds: sixteen tables (16 KiB) made by the
// compiler, sixteen bytes a step (today's processors have 32 KiB of data
// cache or more).
namespace {

struct Tables {
  Table t[16];
};

constexpr Tables MakeTables() {
  Tables tables{};
  FillTables(tables.t, 16);
  return tables;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables.t[0][1] == 0x77073096u, "CRC-32 table");
static_assert(kTables.t[0][255] == 0x2D02EF8Du, "CRC-32 table");

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  const Table* t = kTables.t;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  for (; size >= 16; size -= 16, p += 16) {
    c = Look4(c ^ Load32(p), t + 12) ^ Look4(Load32(p + 4), t + 8) ^
        Look4(Load32(p + 8), t + 4) ^ Look4(Load32(p + 12), t);
  }
  for (; size >= 4; size -= 4, p += 4) c = Look4(c ^ Load32(p), t);
  for (; size != 0; --size) c = StepByte(c, *p++, t);
  return ~c;
}

#endif

}  // namespace package
