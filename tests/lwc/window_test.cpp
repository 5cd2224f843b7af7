// The Best level over a window: matches reach back at most the window's
// length, a large input is parsed in segments, and the parse of each
// segment is still the cheapest for its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/lwc/codec_data.h"
#include "tests/lwc/exhaustive.h"
#include "tests/lwc/reference_decoder.h"
#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"

namespace {

using codec_data::Bytes;

// Reads the items of a block's stream: the longest distance of its
// matches, and how many there are.
struct StreamSummary {
  uint64_t longestDistance = 0;
  uint64_t matches = 0;
};

StreamSummary Summarize(const Bytes& block) {
  StreamSummary s;
  const uint8_t* stream = block.data() + lwc::kBlockHeaderSize;
  const size_t bits = (block.size() - lwc::kBlockHeaderSize) * 8;
  size_t at = 0;
  auto bit = [&]() -> uint64_t {
    if (at >= bits) throw std::runtime_error("stream ends inside an item");
    const uint64_t b = (stream[at >> 3] >> (7 - (at & 7))) & 1;
    ++at;
    return b;
  };
  auto value = [&]() -> uint64_t {
    uint64_t a = 0, k = 0, r = 0;
    do {
      a = 2 * a + bit();
      ++k;
    } while (a & 1);
    for (uint64_t j = 0; j < k; ++j) r = 2 * r + bit();
    return a + r;
  };
  const uint64_t size = block[4] | block[5] << 8 | block[6] << 16 | uint64_t(block[7]) << 24;
  for (uint64_t done = 0; done < size;) {
    const uint64_t index = value();
    if (index < 256) {
      ++done;
    } else {
      s.longestDistance = std::max(s.longestDistance, index - 256);
      ++s.matches;
      done += value() + 3;
    }
  }
  return s;
}

Bytes Decode(const Bytes& block) {
  lwc_reference::Result ref = lwc_reference::Decode(block.data(), block.size());
  EXPECT_EQ(ref.code, 0u);
  return ref.data;
}

// Copies of earlier bytes at chosen distances after `prefix`, each copy
// after a byte of its own.
Bytes WithCopies(Bytes data, const std::vector<std::pair<size_t, size_t>>& distanceAndLength) {
  for (const auto& [distance, length] : distanceAndLength) {
    data.push_back(0xA5);
    const size_t from = data.size() - distance;
    for (size_t j = 0; j < length; ++j) data.push_back(data[from + j]);
  }
  return data;
}

// The parse of each segment against a quadratic search over every
// distance the window allows and every length within the segment.
TEST(Window, EachSegmentsParseIsTheCheapestForItsTable) {
  using namespace codec_data;
  std::mt19937 rng(5);
  Bytes runs;
  for (int r = 0; r < 40; ++r) runs.insert(runs.end(), 20 + (r * 53) % 200, "pq"[r % 2]);
  struct WindowCase {
    std::string name;
    Bytes data;
    lwc::BestShape shape;
  };
  const std::vector<WindowCase> cases = {
      // Copies from just inside and just beyond the window of 500.
      {"copies at the window's edge",
       WithCopies(RandomBytes(1500, 41), {{499, 40}, {500, 40}, {501, 40}, {1200, 60}}),
       {500, 700}},
      {"text in segments", Text(4000, 42), {1000, 1000}},
      {"window longer than a segment", Records(3000, 43), {2000, 700}},
      {"window shorter than a segment", Text(3500, 44), {300, 1200}},
      {"runs across the segments", runs, {256, 999}},
      {"one segment, short window", Text(2500, 45), {100, 4000}},
      {"tiny window", RandomBytes(2000, 46, 3), {3, 800}},
  };
  for (const WindowCase& c : cases) {
    std::array<uint8_t, 256> table;
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    std::shuffle(table.begin(), table.end(), rng);
    uint64_t least = 0;
    const size_t n = c.data.size();
    const size_t segments = n <= c.shape.segment ? 1 : (n + c.shape.segment - 1) / c.shape.segment;
    for (size_t k = 0; k < segments; ++k) {
      const size_t a = k * c.shape.segment, b = std::min(n, a + c.shape.segment);
      least += codec_exhaustive::LeastParseBitsIn(c.data.data(), a, b, table.data(),
                                                  c.shape.window);
    }
    EXPECT_EQ(lwc::WindowParseBits(c.data.data(), n, table.data(), c.shape), least) << c.name;
    // The block itself stays within the window and decodes.
    Bytes block = lwc::CompressBest(c.data.data(), n, c.shape);
    EXPECT_TRUE(Decode(block) == c.data) << c.name;
    EXPECT_LE(Summarize(block).longestDistance, c.shape.window) << c.name;
  }
}

// An input of many segments, with copies from near and far and long runs
// over the segments' edges, searched and parsed on several threads.
TEST(Window, ManySegmentsDecodeAndGiveTheSameBlockForAnyThreadCount) {
  using namespace codec_data;
  Bytes data = Text(300000, 51);
  Bytes records = Records(200000, 52);
  data.insert(data.end(), records.begin(), records.end());
  data.insert(data.end(), 150000, 0x33);  // a run over two segment edges
  data = WithCopies(data, {{60000, 5000}, {200000, 20000}, {400000, 30000}});
  const lwc::BestShape shape{100000, 140000};
  std::vector<uint64_t> progress;
  Bytes one = lwc::CompressBest(data.data(), data.size(), shape, 1,
                                [&](uint64_t done) { progress.push_back(done); });
  EXPECT_TRUE(Decode(one) == data);
  const StreamSummary summary = Summarize(one);
  EXPECT_LE(summary.longestDistance, shape.window);
  EXPECT_GT(summary.longestDistance, shape.window / 2);  // the window is used
  // Progress after each segment, rising to the whole input.
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), data.size());
  EXPECT_EQ(progress.size(), (data.size() + shape.segment - 1) / shape.segment);
  for (unsigned threads : {2u, 3u, 8u})
    EXPECT_TRUE(lwc::CompressBest(data.data(), data.size(), shape, threads) == one) << threads;
  // A copy beyond the window costs its bytes; within it, a few matches.
  Bytes near = WithCopies(Text(150000, 53), {{90000, 40000}});
  Bytes far = WithCopies(Text(150000, 53), {{110000, 40000}});
  const size_t nearSize = lwc::CompressBest(near.data(), near.size(), shape).size();
  const size_t farSize = lwc::CompressBest(far.data(), far.size(), shape).size();
  EXPECT_LT(nearSize + 10000, farSize);
}

// With the level's own window and segment: an input longer than both.
TEST(Window, InputsLongerThanTheWindowUseItAndDecode) {
  using namespace codec_data;
  Bytes data = Text(lwc::kBestWindow + 200000, 61);
  // A block of random bytes, and its copy from just inside the window.
  Bytes noise = RandomBytes(100000, 62);
  data.insert(data.end(), noise.begin(), noise.end());
  data = WithCopies(data, {{lwc::kBestWindow - 1000, 100000}});
  Bytes block = lwc::Compress(data.data(), data.size(), lwc::Level::Best, 8);
  EXPECT_TRUE(Decode(block) == data);
  const StreamSummary summary = Summarize(block);
  EXPECT_LE(summary.longestDistance, lwc::kBestWindow);
  EXPECT_GE(summary.longestDistance, lwc::kBestWindow - 1000);
  EXPECT_TRUE(lwc::Compress(data.data(), data.size(), lwc::Level::Best, 3) == block);
  // The best level stays well below the fast one.
  EXPECT_LT(block.size(), lwc::Compress(data.data(), data.size(), lwc::Level::Fast).size());
}

}  // namespace
