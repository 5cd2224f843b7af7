// The LWC bit stream's writing side and the number code's lengths, shared
// by the encoder, the tools and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lwc {

// Number of bits of the number code for `value`: 2k, where k is the bit
// length of value + 2 less one (k - 1 one bits, a zero bit, k bits r).
inline unsigned ValueBits(uint64_t value) {
  return 2u * (63u - static_cast<unsigned>(__builtin_clzll(value + 2)));
}

// Writes bits most significant first, bytes in order; the unused low bits
// of the last byte are zero.
class BitWriter {
 public:
  // Appends the low `n` bits of `bits` (n <= 57).
  void Put(uint64_t bits, unsigned n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (bits & ((uint64_t(1) << n) - 1));
    fill_ += n;
    while (fill_ >= 8) {
      fill_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> fill_));
    }
  }
  // Appends one value of the number code (value < 2^33 - 2).
  void PutValue(uint64_t value) {
    unsigned k = ValueBits(value) / 2;
    uint64_t prefix = (uint64_t(1) << k) - 2;  // k - 1 ones and a zero
    Put(prefix, k);
    Put(value - prefix, k);
  }
  uint64_t BitCount() const { return uint64_t(out_.size()) * 8 + fill_; }
  // The stream so far with its last byte padded with zero bits.
  std::vector<uint8_t> Finish() {
    if (fill_ > 0) {
      out_.push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
      fill_ = 0;
    }
    acc_ = 0;
    return std::move(out_);
  }
  void Reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

// Builds a block from its parts: header, `table` (256 bytes) and `stream`.
std::vector<uint8_t> MakeBlock(uint32_t unpackedSize, const uint8_t* table,
                               const std::vector<uint8_t>& stream);

}  // namespace lwc
