// What the encoder's parsers produce and share: the items of a parse, the
// literal table, and the byte comparison of the match searches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lwc/encoder/lwc_bits.h"
#include "lwc/lwc_block.h"

namespace lwc {

// One item of a parse: a match, or (length 0) a run of `distance` literals.
struct Item {
  uint32_t length;  // 0 for a run of literals
  uint32_t distance;
};

// Appends `count` literals, to the run at the end if there is one.
inline void AddLiterals(std::vector<Item>* items, uint32_t count) {
  if (!items->empty() && items->back().length == 0)
    items->back().distance += count;
  else
    items->push_back({0, count});
}

using Table = std::array<uint8_t, 256>;  // literal index -> byte value

// Bits of each byte value's literal code with `table`.
inline std::array<uint32_t, 256> LiteralCosts(const Table& table) {
  std::array<uint32_t, 256> cost{};
  for (int i = 0; i < 256; ++i) cost[table[i]] = ValueBits(static_cast<uint64_t>(i));
  return cost;
}

// Length of the common prefix of a and b, at most `limit` bytes.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (static_cast<unsigned>(__builtin_ctzll(x ^ y)) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace lwc
