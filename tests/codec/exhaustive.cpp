#include "codec/exhaustive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "package/lwc_bits.h"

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

}  // namespace codec_exhaustive
