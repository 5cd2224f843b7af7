// The pieces of the encoder that both the whole-input path
// (lwc_encoder.cpp) and the segmented, streamed path of the Best level
// (lwc_best_stream.cpp) use: ranking the literal table, counting, the fast
// parse, one segment's exact parse, and writing items as bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lwc/encoder/lwc_encoder.h"
#include "lwc/encoder/lwc_parse.h"

namespace lwc {

// Orders byte values by falling count; equal counts keep the order of
// `previous` (so values without literals keep their earlier ranks).
Table RankTable(const std::array<uint64_t, 256>& counts, const Table& previous);

Table IdentityTable();

// How often each byte value occurs in data[0, size).
std::array<uint64_t, 256> ByteCounts(const uint8_t* data, size_t size);

// How often each byte value is sent as a literal by `items`.
std::array<uint64_t, 256> LiteralCounts(const uint8_t* data, const std::vector<Item>& items);

// The Fast level's parse (lazy, over a hash table of recent positions).
std::vector<Item> FastParse(const uint8_t* data, size_t size, const Table& table,
                            const std::array<uint64_t, 256>& byteCounts);

// The exact parse of one segment of `segmentBytes` bytes that starts
// `windowBytes` into `data` (the bytes before it are the window its
// matches may reach into; at most shape.window of them are used).
std::vector<Item> ParseSegment(const uint8_t* data, size_t windowBytes, size_t segmentBytes,
                               const BestShape& shape, const Table& table, unsigned threads);

// The largest segment the parse supports: it counts a segment's bits in
// 32 bits, at most 16 bits a byte.
constexpr size_t kMaxSegment = (size_t(1) << 28) - 1;

// The shape with its segment clamped to [1, kMaxSegment].
BestShape Bounded(const BestShape& shape);

// The segments of the Best level over an input of `size` bytes: one for
// an input of up to one segment, else [k * segment, (k + 1) * segment).
uint64_t SegmentCount(uint64_t size, const BestShape& shape);

// How many segments are searched and parsed side by side.
size_t SideBySideSegments(unsigned threads, size_t segments);

// Threads the Best level uses for a request of `threads` (0: one per core).
unsigned BestThreads(unsigned threads);

// The bits a match costs, whatever the table.
inline uint64_t MatchBits(const Item& it) {
  return ValueBits(256ull + it.distance) + ValueBits(it.length - kMinMatch);
}

// Writes bits most significant first, like BitWriter, but four bytes at a
// time into a buffer after `offset` bytes left for the caller. Without a
// drain the buffer grows by doubling and Finish returns it; with one, the
// bytes written so far go to the drain whenever the buffer is full, so
// that only a bounded buffer is held.
class BlockWriter {
 public:
  using Drain = std::function<bool(const uint8_t* data, size_t count)>;
  BlockWriter(size_t offset, size_t expectBytes, Drain drain = nullptr)
      : out_(offset + expectBytes + 16), pos_(offset), drain_(std::move(drain)) {}
  // Appends the low `n` bits of `bits` (n <= 32).
  void Put(uint64_t bits, unsigned n) {
    acc_ = (acc_ << n) | (bits & ((uint64_t(1) << n) - 1));
    fill_ += n;
    if (fill_ >= 32) {
      fill_ -= 32;
      if (pos_ + 4 > out_.size()) Grow();
      uint32_t w = static_cast<uint32_t>(acc_ >> fill_);
      out_[pos_] = static_cast<uint8_t>(w >> 24);
      out_[pos_ + 1] = static_cast<uint8_t>(w >> 16);
      out_[pos_ + 2] = static_cast<uint8_t>(w >> 8);
      out_[pos_ + 3] = static_cast<uint8_t>(w);
      pos_ += 4;
    }
  }
  // One value of the number code: k - 1 one bits, a zero, k bits.
  void PutValue(uint64_t value) {
    unsigned k = ValueBits(value) / 2;
    uint64_t prefix = (uint64_t(1) << k) - 2;
    if (k <= 16) {
      Put(prefix << k | (value - prefix), 2 * k);
    } else {
      Put(prefix, k);
      Put(value - prefix, k);
    }
  }
  // The buffer with the last byte padded with zero bits (without a drain).
  std::vector<uint8_t> Finish();
  // Pads the last byte and sends what is left to the drain; false when
  // the drain refused bytes, now or earlier.
  bool FinishDrained();

 private:
  void Grow();
  void PadLastByte();

  std::vector<uint8_t> out_;
  size_t pos_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
  Drain drain_;
  bool drainFailed_ = false;
};

// Each byte value's literal code (at most 16 bits) and its length.
struct LiteralCodes {
  std::array<uint32_t, 256> code{}, bits{};
};
LiteralCodes CodesOf(const Table& table);

// Writes `items` over data[0, ...) (literals are read from data).
void PutItems(BlockWriter* w, const uint8_t* data, const std::vector<Item>& items,
              const LiteralCodes& codes);

}  // namespace lwc
