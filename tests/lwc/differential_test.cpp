// The fast decoder against the bit-at-a-time reference on generated,
// random and mutated blocks: the same code, and on success the same bytes
// and the same number of progress calls.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/lwc/codec_data.h"
#include "tests/lwc/reference_decoder.h"
#include "lwc/encoder/lwc_bits.h"
#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"

namespace {

using codec_data::Bytes;

void ExpectSameAsReference(const Bytes& block) {
  auto ref = lwc_reference::Decode(block.data(), block.size());
  uint32_t size = 0;
  uint32_t code = lwc::ReadHeader(block.data(), block.size(), &size);
  if (code == lwc::kOk) {
    Bytes out(size);
    uint32_t calls = 0;
    code = lwc::DecodeInto(block.data(), block.size(), out.data(), size,
                           [](void* c) { ++*static_cast<uint32_t*>(c); }, &calls);
    ASSERT_EQ(lwc::ResultCode(code), ref.code);
    if (code == lwc::kOk) {
      ASSERT_TRUE(out == ref.data);
      ASSERT_EQ(calls, ref.notifications);
    }
  } else {
    ASSERT_EQ(lwc::ResultCode(code), ref.code);
  }
}

std::vector<Bytes> ValidBlocks() {
  using namespace codec_data;
  std::vector<Bytes> blocks;
  for (const Bytes& d : {Text(30000, 1), Records(20000, 2), RandomBytes(3000, 3),
                         RandomBytes(20000, 4, 3), Run(40000, 9), Bytes{1, 2, 3, 1, 2, 3, 1}}) {
    blocks.push_back(lwc::Compress(d.data(), d.size(), lwc::Level::Fast));
    blocks.push_back(lwc::Compress(d.data(), d.size(), lwc::Level::Best));
  }
  return blocks;
}

TEST(Differential, ValidBlocks) {
  for (const Bytes& b : ValidBlocks()) ExpectSameAsReference(b);
}

TEST(Differential, MutatedBlocks) {
  std::mt19937 rng(77);
  std::vector<Bytes> blocks = ValidBlocks();
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes b = blocks[rng() % blocks.size()];
    int kind = rng() % 4;
    size_t streamBytes = b.size() - lwc::kBlockHeaderSize;
    if (kind == 0) {  // flip bits in the stream
      for (int i = 0, n = 1 + rng() % 4; i < n; ++i)
        b[lwc::kBlockHeaderSize + rng() % streamBytes] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else if (kind == 1) {  // change the unpacked size
      uint8_t* field = &b[lwc::kUnpackedSizeOffset];  // its low three bytes
      uint32_t size = field[0] | field[1] << 8 | field[2] << 16;
      size = static_cast<uint32_t>(size + static_cast<int>(rng() % 21) - 10);
      field[0] = static_cast<uint8_t>(size);
      field[1] = static_cast<uint8_t>(size >> 8);
      field[2] = static_cast<uint8_t>(size >> 16);
    } else if (kind == 2) {  // cut the stream and fix its length
      size_t keep = rng() % (streamBytes + 1);
      b.resize(lwc::kBlockHeaderSize + keep);
      lwc::StoreLe32(&b[lwc::kStreamLengthOffset], static_cast<uint32_t>(keep));
    } else {  // overwrite a stretch with random bytes
      size_t at = lwc::kBlockHeaderSize + rng() % streamBytes;
      for (size_t i = at; i < b.size() && i < at + 40; ++i) b[i] = static_cast<uint8_t>(rng());
    }
    SCOPED_TRACE(trial);
    ExpectSameAsReference(b);
    if (HasFatalFailure()) return;
  }
}

// Random streams under a valid header: mostly damaged, with a few that
// decode; sizes around the fast decoder's switch to its padded tail.
TEST(Differential, RandomStreams) {
  std::mt19937 rng(5);
  Bytes table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  int decoded = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    size_t len = rng() % 80;
    Bytes stream(len);
    int bias = rng() % 3;  // zero-heavy streams decode further
    for (auto& x : stream) x = static_cast<uint8_t>(bias ? rng() & rng() & rng() : rng());
    uint32_t size = 1 + rng() % 300;
    Bytes block = lwc::MakeBlock(size, table.data(), stream);
    ExpectSameAsReference(block);
    if (HasFatalFailure()) return;
    if (lwc_reference::Decode(block.data(), block.size()).code == 0) ++decoded;
  }
  EXPECT_GT(decoded, 0);
}

// Generated valid streams with long matches at every distance class and
// lengths that end exactly at the stream's end.
TEST(Differential, GeneratedStreams) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 500; ++trial) {
    lwc::BitWriter w;
    uint32_t produced = 0, target = 1 + rng() % 5000;
    while (produced < target) {
      if (produced == 0 || rng() % 3 == 0) {
        w.PutValue(rng() % 256);
        ++produced;
      } else {
        uint32_t dist = 1 + rng() % std::min<uint32_t>(produced, (rng() % 2) ? 20 : produced);
        uint32_t left = target - produced;
        if (left < 3) {
          w.PutValue(rng() % 256);
          ++produced;
          continue;
        }
        uint32_t len = 3 + rng() % std::min<uint32_t>(left - 2, (rng() % 2) ? 40 : left - 2);
        w.PutValue(256 + dist);
        w.PutValue(len - 3);
        produced += len;
      }
    }
    Bytes table(256);
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 7);
    Bytes block = lwc::MakeBlock(target, table.data(), w.Finish());
    ASSERT_EQ(lwc_reference::Decode(block.data(), block.size()).code, 0u);
    ExpectSameAsReference(block);
    if (HasFatalFailure()) return;
  }
}

// Generated streams long enough for the decoders' main loops (a prefix of
// random literals, over 8 KiB of stream), then matches at every distance
// class up to the whole output and lengths up to the rest, with a match
// whose length code is longer than 48 bits in some; whole and with bits
// flipped after the prefix.
TEST(Differential, GeneratedStreamsThroughTheMainLoop) {
  std::mt19937 rng(21);
  Bytes table(256);
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i * 11);
  for (int trial = 0; trial < 40; ++trial) {
    lwc::BitWriter w;
    uint32_t produced = 0;
    for (; produced < 7000; ++produced) w.PutValue(rng() % 256);
    uint32_t target = produced + 20000 + rng() % 20000;
    if (trial % 10 == 9) target += (1u << 25) + rng() % 1000;
    while (produced < target) {
      uint32_t left = target - produced;
      if (left < 3 || rng() % 4 == 0) {
        w.PutValue(rng() % 256);
        ++produced;
        continue;
      }
      // A distance class by its bit length, then a distance in it.
      uint32_t bits = 1 + rng() % 14;
      uint32_t dist = 1 + (rng() & ((1u << bits) - 1)) % produced;
      uint32_t len = left > (1u << 25) ? left : 3 + rng() % std::min<uint32_t>(left - 2, 64);
      w.PutValue(256 + dist);
      w.PutValue(len - 3);
      produced += len;
    }
    Bytes block = lwc::MakeBlock(target, table.data(), w.Finish());
    ASSERT_EQ(lwc_reference::Decode(block.data(), block.size()).code, 0u);
    SCOPED_TRACE(trial);
    ExpectSameAsReference(block);
    if (HasFatalFailure()) return;
    if (target > (1u << 25)) continue;
    for (int flip = 0; flip < 20; ++flip) {
      Bytes b = block;
      size_t from = lwc::kBlockHeaderSize + 8000;
      b[from + rng() % (b.size() - from)] ^= static_cast<uint8_t>(1u << (rng() % 8));
      ExpectSameAsReference(b);
      if (HasFatalFailure()) return;
    }
  }
}

// Large blocks with dense streams (1 MiB or more of output, 17/8 stream
// bits or more per output byte), which both forms of the decoder read with
// their larger literal table: random bytes (literals of every code
// length), text, and a far repeat of the random part; whole and mutated.
TEST(Differential, LargeDenseBlocks) {
  using namespace codec_data;
  Bytes data = RandomBytes(700000, 31);
  Bytes text = Text(300000, 32);
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), data.begin(), data.begin() + 100000);
  Bytes block = lwc::Compress(data.data(), data.size(), lwc::Level::Fast);
  size_t streamBytes = block.size() - lwc::kBlockHeaderSize;
  ASSERT_GE(data.size(), size_t(1) << 20);
  ASSERT_GE(8 * streamBytes * 8, 17 * data.size());
  ExpectSameAsReference(block);
  if (HasFatalFailure()) return;
  std::mt19937 rng(41);
  for (int trial = 0; trial < 24; ++trial) {
    Bytes b = block;
    if (trial % 3 == 0) {  // flip bits in the stream
      for (int i = 0, n = 1 + rng() % 4; i < n; ++i)
        b[lwc::kBlockHeaderSize + rng() % streamBytes] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else if (trial % 3 == 1) {  // cut the stream near its end and fix its length
      size_t keep = streamBytes - 1 - rng() % 200;
      b.resize(lwc::kBlockHeaderSize + keep);
      lwc::StoreLe32(&b[lwc::kStreamLengthOffset], static_cast<uint32_t>(keep));
    } else {  // overwrite a stretch with random bytes
      size_t at = lwc::kBlockHeaderSize + rng() % streamBytes;
      for (size_t i = at; i < b.size() && i < at + 40; ++i) b[i] = static_cast<uint8_t>(rng());
    }
    SCOPED_TRACE(trial);
    ExpectSameAsReference(b);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
