// Suffix array (SA-IS, linear time) and LCP array (permuted LCP) of a byte
// string, for the encoder's exact match finder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lwc {

// Ranks 0..n-1 of the suffixes in lexicographic order; a suffix that is a
// prefix of another sorts first.
std::vector<int32_t> BuildSuffixArray(const uint8_t* data, size_t size);

// lcp[j] = length of the common prefix of suffixes sa[j-1] and sa[j];
// lcp[0] = 0. `rank` receives the inverse of sa. Up to `threads` threads
// share the work; the result is the same for any count. The returned
// vector has room for one more entry without reallocating.
std::vector<int32_t> BuildLcpArray(const uint8_t* data, size_t size,
                                   const std::vector<int32_t>& sa, std::vector<int32_t>* rank,
                                   unsigned threads = 1);

}  // namespace lwc
