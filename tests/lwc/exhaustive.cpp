#include "tests/lwc/exhaustive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "lwc/encoder/lwc_bits.h"

namespace codec_exhaustive {

uint64_t LeastStreamBits(const uint8_t* data, size_t size) {
  std::array<uint32_t, 256> counts{};
  uint64_t best = UINT64_MAX;
  // Cost of the literals with the best table for these counts: the most
  // frequent value takes index 0, the next index 1, and so on.
  auto literalBits = [&]() {
    std::vector<uint32_t> c;
    for (uint32_t n : counts)
      if (n) c.push_back(n);
    std::sort(c.rbegin(), c.rend());
    uint64_t bits = 0;
    for (size_t i = 0; i < c.size(); ++i) bits += uint64_t(c[i]) * lwc::ValueBits(i);
    return bits;
  };
  std::function<void(size_t, uint64_t, size_t)> walk = [&](size_t pos, uint64_t matchBits,
                                                          size_t literals) {
    // Every literal costs at least 2 bits: a bound for pruning.
    if (matchBits + 2 * literals >= best) return;
    if (pos == size) {
      best = std::min(best, matchBits + literalBits());
      return;
    }
    ++counts[data[pos]];
    walk(pos + 1, matchBits, literals + 1);
    --counts[data[pos]];
    for (size_t dist = 1; dist <= pos; ++dist) {
      size_t len = 0;
      while (pos + len < size && data[pos + len] == data[pos + len - dist]) ++len;
      for (size_t l = 3; l <= len; ++l)
        walk(pos + l, matchBits + lwc::ValueBits(256 + dist) + lwc::ValueBits(l - 3), literals);
    }
  };
  walk(0, 0, 0);
  return best;
}

uint64_t LeastParseBits(const uint8_t* data, size_t n, const uint8_t* table) {
  return LeastParseBitsIn(data, 0, n, table, n);
}

uint64_t LeastParseBitsIn(const uint8_t* data, size_t begin, size_t end, const uint8_t* table,
                          size_t maxDistance) {
  std::array<uint32_t, 256> literal{};
  for (int k = 0; k < 256; ++k) literal[table[k]] = lwc::ValueBits(k);
  const size_t n = end - begin;
  // cost[i - begin] = least bits to code data[i, end).
  std::vector<uint64_t> cost(n + 1, 0);
  // match[d] = length of the match at the current position with distance
  // d, kept from one position to the one before it.
  std::vector<size_t> match(maxDistance + 1, 0);
  // cheapest[L] = the cheapest distance code among matches of length L or
  // more at the current position.
  std::vector<uint64_t> cheapest(n + 2);
  for (size_t i = end; i-- > begin;) {
    const size_t left = end - i;
    std::fill(cheapest.begin(), cheapest.begin() + left + 2, UINT64_MAX);
    for (size_t d = 1; d <= std::min(i, maxDistance); ++d) {
      match[d] = data[i] == data[i - d] ? match[d] + 1 : 0;
      uint64_t bits = lwc::ValueBits(256ull + d);
      if (match[d] >= 3) cheapest[match[d]] = std::min(cheapest[match[d]], bits);
    }
    for (size_t len = left; len-- > 3;) cheapest[len] = std::min(cheapest[len], cheapest[len + 1]);
    uint64_t best = literal[data[i]] + cost[i + 1 - begin];
    for (size_t len = 3; len <= left && cheapest[len] != UINT64_MAX; ++len)
      best = std::min(best, cheapest[len] + lwc::ValueBits(len - 3) + cost[i + len - begin]);
    cost[i - begin] = best;
  }
  return cost[0];
}

}  // namespace codec_exhaustive
