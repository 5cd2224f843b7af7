// The decoder's bit reader, most significant bit first, in the width of a
// machine word: 64 bits in the tools' form of the decoder, 32 in the
// installer stub's (lwc_decoder.cpp, lwc_decoder_32.cpp). Internal to the
// decoder.
//
// It reads a byte array that may be read a whole word at a time at `p`.
// `buf` holds the next bits of the stream at its top; `cnt` of them are
// valid, and the first bit of the byte at `p` sits at position `cnt` from
// the top. The bits below `cnt` are zero or already the stream's own, so a
// refill ORs the next word in without masking, with no loop and no shift
// wider than the word.
#pragma once

#include <cstdint>
#include <cstring>

namespace lwc {

template <class Word>
struct BitReader {
  static constexpr unsigned kWordBits = sizeof(Word) * 8;
  // A refill leaves kRefillBits to kWordBits - 1 bits valid, moves `p` by
  // at most kRefillAdvance bytes and reads kLoadBytes at `p`.
  static constexpr unsigned kRefillBits = kWordBits - 8;
  static constexpr unsigned kRefillAdvance = sizeof(Word) - 1;
  static constexpr unsigned kLoadBytes = sizeof(Word);

  const uint8_t* p;
  Word buf;
  unsigned cnt;

  __attribute__((always_inline)) static Word LoadBigEndian(const uint8_t* at) {
    Word v;
    std::memcpy(&v, at, sizeof v);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(Word) == 8) {
      v = __builtin_bswap64(v);
    } else {
#if defined(__i386__)
      // The 386 has no byte-swap instruction, and the compiler's swap for
      // it takes three steps on partial registers that stall today's
      // processors: swap the bytes of each half with masks (kept opaque,
      // so that the compiler does not turn them back into its swap), then
      // the halves.
      Word high = v >> 8;
      asm("" : "+r"(high));
      v = ((v & 0x00FF00FFu) << 8) | (high & 0x00FF00FFu);
      v = (v << 16) | (v >> 16);
#else
      v = __builtin_bswap32(v);
#endif
    }
#endif
    return v;
  }

  __attribute__((always_inline)) void Refill() {
    buf |= LoadBigEndian(p) >> cnt;
    p += (kWordBits - 1 - cnt) >> 3;
    cnt |= kRefillBits;
  }
  // n < kWordBits and n <= cnt.
  __attribute__((always_inline)) void Consume(unsigned n) {
    buf <<= n;
    cnt -= n;
  }
  // The next n bits (1 <= n <= kRefillBits), refilling first.
  __attribute__((always_inline)) Word Take(unsigned n) {
    Refill();
    Word v = buf >> (kWordBits - n);
    Consume(n);
    return v;
  }
  // The number of one bits at the top of the buffer, at most kWordBits - 1.
  __attribute__((always_inline)) unsigned LeadingOnes() const {
    if constexpr (sizeof(Word) == 8)
      return static_cast<unsigned>(__builtin_clzll(~buf | 1));
    else
      return static_cast<unsigned>(__builtin_clz(~buf | 1));
  }
};

}  // namespace lwc
