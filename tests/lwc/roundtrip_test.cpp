// Both encoder levels against both decoders on generated edge data, and the
// exact level against an exhaustive search on small inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/lwc/codec_data.h"
#include "tests/lwc/exhaustive.h"
#include "tests/lwc/reference_decoder.h"
#include "lwc/encoder/lwc_bits.h"
#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"
#include "lwc/encoder/lwc_suffix_array.h"

namespace {

using codec_data::Bytes;

Bytes FastDecode(const Bytes& block, uint32_t* code) {
  uint32_t size = 0;
  *code = lwc::ReadHeader(block.data(), block.size(), &size);
  if (*code != lwc::kOk) return {};
  Bytes out(size);
  *code = lwc::DecodeInto(block.data(), block.size(), out.data(), size);
  return out;
}

struct Case {
  std::string name;
  Bytes data;
};

std::vector<Case> EdgeCases() {
  using namespace codec_data;
  std::vector<Case> cases = {
      {"one byte", {0x41}},
      {"two bytes", {0x00, 0xFF}},
      {"three equal", Run(3, 'z')},
      {"run of 100000", Run(100000, 0)},
      {"run then other run", [] {
         Bytes b = Run(5000, 1);
         Bytes c = Run(7000, 2);
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }()},
      {"random 1", RandomBytes(1, 1)},
      {"random 1000", RandomBytes(1000, 2)},
      {"random 70000", RandomBytes(70000, 3)},
      {"four symbols", RandomBytes(50000, 4, 4)},
      {"text", Text(200000, 5)},
      {"records", Records(100000, 6)},
      {"far repeat", FarRepeat(20000, 300000, 7)},
      {"period 3", [] {
         Bytes b;
         for (int i = 0; i < 30000; ++i) b.push_back("abc"[i % 3]);
         return b;
       }()},
      {"all byte values", [] {
         Bytes b;
         for (int r = 0; r < 3; ++r)
           for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
         return b;
       }()},
  };
  return cases;
}

TEST(RoundTrip, BothLevelsBothDecoders) {
  for (const Case& c : EdgeCases()) {
    for (lwc::Level level : {lwc::Level::Fast, lwc::Level::Best}) {
      SCOPED_TRACE(c.name + (level == lwc::Level::Fast ? " fast" : " best"));
      Bytes block = lwc::Compress(c.data.data(), c.data.size(), level);
      ASSERT_GE(block.size(), lwc::kBlockHeaderSize);
      uint32_t code;
      Bytes fast = FastDecode(block, &code);
      ASSERT_EQ(code, 0u);
      EXPECT_TRUE(fast == c.data);
      auto ref = lwc_reference::Decode(block.data(), block.size());
      ASSERT_EQ(ref.code, 0u);
      EXPECT_TRUE(ref.data == c.data);
      // The table holds each byte value once.
      Bytes table(block.begin() + lwc::kLiteralTableOffset, block.begin() + lwc::kBlockHeaderSize);
      std::sort(table.begin(), table.end());
      for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
      // No padding byte beyond the last item, and the padding bits are 0.
      uint64_t streamBytes = block.size() - lwc::kBlockHeaderSize;
      EXPECT_EQ((ref.bitsUsed + 7) / 8, streamBytes);
      if (ref.bitsUsed % 8) {
        EXPECT_EQ(block.back() & ((1u << (8 - ref.bitsUsed % 8)) - 1), 0u);
      }
    }
  }
}

TEST(RoundTrip, EmptyInputGivesNoBlock) {
  EXPECT_TRUE(lwc::Compress(nullptr, 0, lwc::Level::Fast).empty());
  EXPECT_TRUE(lwc::Compress(nullptr, 0, lwc::Level::Best).empty());
}

TEST(RoundTrip, BestIsNeverLargerThanFastAndCompresses) {
  using namespace codec_data;
  for (const Bytes& data : {Text(100000, 11), Records(60000, 12), FarRepeat(5000, 100000, 13)}) {
    Bytes fast = lwc::Compress(data.data(), data.size(), lwc::Level::Fast);
    Bytes best = lwc::Compress(data.data(), data.size(), lwc::Level::Best);
    EXPECT_LE(best.size(), fast.size());
  }
  Bytes text = Text(100000, 11);
  EXPECT_LT(lwc::Compress(text.data(), text.size(), lwc::Level::Best).size(), text.size() / 2);
  // A far repeat is found across the whole window: the second copy costs
  // a single match, a few bytes beyond the input without it (the fast
  // level's cost estimates move with the byte counts, so its other choices
  // may shift a little).
  for (lwc::Level level : {lwc::Level::Fast, lwc::Level::Best}) {
    Bytes far = FarRepeat(20000, 300000, 7);
    Bytes best = lwc::Compress(far.data(), far.size(), level);
    Bytes baseline = lwc::Compress(far.data(), 320000, level);
    EXPECT_LT(best.size(), baseline.size() + (level == lwc::Level::Fast ? 64 : 16)) << (level == lwc::Level::Fast ? "fast" : "best");
  }
}

// Several threads search and parse the input in ranges; long copies make
// matches reach across the ranges.
TEST(RoundTrip, BestGivesTheSameBlockForAnyThreadCount) {
  Bytes data = codec_data::Text(300000, 21);
  Bytes tail = codec_data::Records(100000, 22);
  data.insert(data.end(), tail.begin(), tail.end());
  data.insert(data.end(), data.begin() + 50000, data.begin() + 200000);
  Bytes one = lwc::Compress(data.data(), data.size(), lwc::Level::Best, 1);
  for (unsigned threads : {0u, 3u, 8u})
    EXPECT_TRUE(lwc::Compress(data.data(), data.size(), lwc::Level::Best, threads) == one)
        << threads;
}

TEST(RoundTrip, BestMatchesExhaustiveSearchOnSmallInputs) {
  std::mt19937 rng(2024);
  uint64_t bestTotal = 0, exhaustiveTotal = 0;
  for (int trial = 0; trial < 300; ++trial) {
    size_t n = 1 + rng() % 11;
    int alphabet = 1 + static_cast<int>(rng() % 4);
    Bytes data(n);
    for (auto& b : data) b = static_cast<uint8_t>('a' + rng() % alphabet);
    Bytes block = lwc::Compress(data.data(), n, lwc::Level::Best);
    auto ref = lwc_reference::Decode(block.data(), block.size());
    ASSERT_EQ(ref.code, 0u);
    ASSERT_TRUE(ref.data == data);
    uint64_t least = codec_exhaustive::LeastStreamBits(data.data(), n);
    EXPECT_GE(ref.bitsUsed, least);  // nothing beats trying every parse
    bestTotal += ref.bitsUsed;
    exhaustiveTotal += least;
  }
  EXPECT_LE(double(bestTotal), double(exhaustiveTotal) * 1.001)
      << bestTotal << " bits against " << exhaustiveTotal;
}

// The exact level's parse for a given literal table against trying every
// distance and every length at every position, on inputs of a few thousand
// bytes whose matches come in many lengths and distances: long repeats
// preceded by other bytes, overlapping periods, runs, small alphabets.
TEST(RoundTrip, BestParseIsTheCheapestForItsTable) {
  using namespace codec_data;
  std::mt19937 rng(99);
  auto mutated = [&](Bytes b, int every) {
    for (size_t i = every; i < b.size(); i += 1 + rng() % (2 * every)) b[i] ^= 1 + rng() % 255;
    return b;
  };
  Bytes block = RandomBytes(700, 31);
  Bytes repeats;
  for (int copy = 0; copy < 5; ++copy) {
    repeats.push_back(static_cast<uint8_t>(copy));  // another byte before every copy
    Bytes c = mutated(block, 300);
    repeats.insert(repeats.end(), c.begin(), c.end());
  }
  // Unchanged copies, whole or cut short, each after another byte: at the
  // last copy a match of 400 bytes nearby and one of 700 further back,
  // both far longer than 255 bytes.
  Bytes copies;
  for (size_t length : {700, 400, 700}) {
    copies.push_back(static_cast<uint8_t>(0xF0 + copies.size() % 7));
    copies.insert(copies.end(), block.begin(), block.begin() + length);
  }
  Bytes rows;  // a picture of 24-bit pixels, rows alike but for a drift
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      for (int c = 0; c < 3; ++c) rows.push_back(static_cast<uint8_t>(x * (c + 1) + y / 7));
  Bytes periods;
  for (int i = 0; i < 3000; ++i) periods.push_back("abcabdabcabe"[i % 12]);
  const std::vector<Case> cases = {
      {"text", Text(4000, 32)},
      {"records", Records(4000, 33)},
      {"repeats after other bytes", repeats},
      {"copies after other bytes", copies},
      {"rows of pixels", rows},
      {"mutated periods", mutated(periods, 40)},
      {"two symbols", RandomBytes(3000, 34, 2)},
      {"runs", [] {
         Bytes b;
         for (int r = 0; r < 60; ++r) b.insert(b.end(), 1 + (r * 37) % 90, "xyz"[r % 3]);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 256> table;
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    std::shuffle(table.begin(), table.end(), rng);
    EXPECT_EQ(lwc::ExactParseBits(c.data.data(), c.data.size(), table.data()),
              codec_exhaustive::LeastParseBits(c.data.data(), c.data.size(), table.data()))
        << c.name;
  }
}

TEST(SuffixArray, AgreesWithSortingTheSuffixes) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    size_t n = rng() % 60;
    int alphabet = 1 + static_cast<int>(rng() % 5);
    Bytes s(n);
    for (auto& b : s) b = static_cast<uint8_t>(rng() % alphabet);
    std::vector<int32_t> expected(n);
    for (size_t i = 0; i < n; ++i) expected[i] = static_cast<int32_t>(i);
    std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
      return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
    });
    std::vector<int32_t> sa = lwc::BuildSuffixArray(s.data(), n);
    ASSERT_EQ(sa, expected) << "trial " << trial;
    std::vector<int32_t> rank;
    std::vector<int32_t> lcp = lwc::BuildLcpArray(s.data(), n, sa, &rank);
    for (size_t j = 1; j < n; ++j) {
      size_t a = sa[j - 1], b = sa[j], h = 0;
      while (a + h < n && b + h < n && s[a + h] == s[b + h]) ++h;
      ASSERT_EQ(lcp[j], static_cast<int32_t>(h));
    }
  }
}

}  // namespace
