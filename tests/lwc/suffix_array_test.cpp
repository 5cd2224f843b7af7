// Suffix array, rank and LCP arrays against sorting the suffixes and
// comparing them directly, on inputs chosen for the induced sort's edge
// cases: no LMS position at all, many equal LMS substrings (so the sort
// recurses, more than once for periodic strings), the whole byte alphabet,
// and lengths past the point where the LCP work is split into ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lwc/encoder/lwc_suffix_array.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  const char* name;
  std::function<Bytes()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Bytes Random(size_t n, int alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes s(n);
  for (auto& b : s) b = static_cast<uint8_t>(rng() % alphabet);
  return s;
}

Bytes Repeat(const std::string& unit, size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(unit[i % unit.size()]);
  return s;
}

// Fibonacci word: every prefix is a near-period, so LMS substrings repeat
// at every level of the recursion.
Bytes Fibonacci(size_t n) {
  std::string a = "a", b = "ab";
  while (b.size() < n) {
    std::string c = b + a;
    a = b;
    b = c;
  }
  return Bytes(b.begin(), b.begin() + n);
}

const Case kCases[] = {
    {"empty", [] { return Bytes{}; }},
    {"one byte", [] { return Bytes{0x41}; }},
    {"two bytes falling", [] { return Bytes{0xff, 0x00}; }},
    {"run of zeros", [] { return Bytes(3000, 0); }},
    {"run of 0xff", [] { return Bytes(777, 0xff); }},
    {"all 256 values rising", [] {
       Bytes s(256);
       for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
       return s;
     }},
    {"all 256 values falling, twice", [] {
       Bytes s(512);
       for (int i = 0; i < 512; ++i) s[i] = static_cast<uint8_t>(255 - i % 256);
       return s;
     }},
    {"period 2", [] { return Repeat("ab", 2001); }},
    {"period 7 with a run", [] { return Repeat("abaabbb", 3500); }},
    {"runs of growing length", [] {
       Bytes s;
       for (int len = 1; s.size() < 4000; ++len) s.insert(s.end(), len, static_cast<uint8_t>(len % 3));
       return s;
     }},
    {"fibonacci word", [] { return Fibonacci(4181); }},
    {"random, 2 symbols", [] { return Random(5000, 2, 1); }},
    {"random, 4 symbols", [] { return Random(4096, 4, 2); }},
    {"random, 256 symbols", [] { return Random(6000, 256, 3); }},
    {"long copies of a random block", [] {
       Bytes block = Random(1000, 256, 4);
       Bytes s;
       for (int k = 0; k < 5; ++k) s.insert(s.end(), block.begin(), block.end() - 50 * k);
       return s;
     }},
    // Over 64 Ki positions, so several threads get ranges of their own.
    {"random, 3 symbols, 200000 bytes", [] { return Random(200000, 3, 5); }},
};

class SuffixArrayTest : public ::testing::TestWithParam<Case> {};

TEST_P(SuffixArrayTest, MatchesSortedSuffixesAndDirectLcp) {
  const Bytes s = GetParam().make();
  const size_t n = s.size();

  std::vector<int32_t> expected(n);
  for (size_t i = 0; i < n; ++i) expected[i] = static_cast<int32_t>(i);
  std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
    return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
  });
  std::vector<int32_t> expectedLcp(n, 0);
  for (size_t j = 1; j < n; ++j) {
    size_t a = expected[j - 1], b = expected[j], h = 0;
    while (a + h < n && b + h < n && s[a + h] == s[b + h]) ++h;
    expectedLcp[j] = static_cast<int32_t>(h);
  }

  const std::vector<int32_t> sa = lwc::BuildSuffixArray(s.data(), n);
  ASSERT_EQ(sa, expected);
  for (unsigned threads : {1u, 3u, 8u}) {
    std::vector<int32_t> rank(5, -7);  // stale contents must not survive
    const std::vector<int32_t> lcp = lwc::BuildLcpArray(s.data(), n, sa, &rank, threads);
    EXPECT_EQ(lcp, expectedLcp) << threads << " threads";
    ASSERT_EQ(rank.size(), n);
    for (size_t j = 0; j < n; ++j) ASSERT_EQ(rank[sa[j]], static_cast<int32_t>(j)) << j;
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeInputs, SuffixArrayTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
