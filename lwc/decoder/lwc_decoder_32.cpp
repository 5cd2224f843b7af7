// The decoder as the installer stub has it (LWC_DECODER_SMALL): made for
// the 32-bit registers of the i386 it must run on. The bit buffer is one
// 32-bit word, refilled by one unaligned 4-byte load without a loop or a
// 64-bit shift; the literal table is built at run time in zero-initialised
// memory, so that it costs the file no bytes. The tools build the wide form
// (lwc_decoder.cpp), whose 64-bit buffer takes four literal lookups per
// refill where this one takes two.
#if defined(LWC_DECODER_SMALL)

#include <cstring>

#include "lwc/decoder/lwc_decoder.h"

// The main loop is most of the decoding time: it is compiled for speed
// also where the rest of the program is compiled for size, and scheduled
// for today's processors (still with the i386's instructions only), which
// also keeps the compiler from copying a match's words with the string
// instructions, slow to start on them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O2")
#pragma GCC target("tune=generic")
#endif

namespace lwc {
namespace {

__attribute__((always_inline)) inline uint32_t Load32BE(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap32(v);
#endif
}

// The number of one bits at the top of `w`, at most 31.
inline uint32_t LeadingOnes(uint32_t w) { return static_cast<uint32_t>(__builtin_clz(~w | 1)); }

// MSB-first bit reader over a byte array that may be read 4 bytes at a time
// at `p`. `buf` holds the next bits of the stream at its top; `cnt` of them
// (0 to 31) are valid, and the first bit of the byte at `p` sits at
// position `cnt` from the top. The bits below `cnt` are zero or already the
// stream's own, so a refill ORs the next four bytes in without masking;
// afterwards 24 to 31 bits are valid.
struct BitReader {
  const uint8_t* p;
  uint32_t buf;
  uint32_t cnt;

  inline void Refill() {
    buf |= Load32BE(p) >> cnt;
    p += (31 - cnt) >> 3;
    cnt |= 24;
  }
  // n < 32 and n <= cnt.
  inline void Drop(uint32_t n) {
    buf <<= n;
    cnt -= n;
  }
  // The next n bits (1 <= n <= 24), refilling first.
  inline uint32_t Take(uint32_t n) {
    Refill();
    uint32_t v = buf >> (32 - n);
    Drop(n);
    return v;
  }
};

// Reads one value of the number code in any length. A prefix of 32 or more
// one bits stands for 2^33 - 2 or more, more than any index or length a
// block can hold, so it is refused. Reads at most four refills' worth of
// bytes (12 and a 4-byte load).
bool ReadValue(BitReader& r, uint64_t* value) {
  uint32_t ones = 0;
  for (;;) {
    r.Refill();
    // The zero bits below `cnt` may be bytes not loaded yet: a run of ones
    // that reaches `cnt` goes on past the buffer.
    uint32_t run = LeadingOnes(r.buf);
    if (run < r.cnt) {
      ones += run;
      r.Drop(run + 1);
      break;
    }
    ones += r.cnt;
    if (ones > 31) return false;
    r.Drop(r.cnt);
  }
  if (ones > 31) return false;
  uint32_t k = ones + 1;
  uint32_t low = k <= 24 ? r.Take(k) : r.Take(k - 16) << 16 | r.Take(16);
  *value = (uint64_t(1) << k) - 2 + low;
  return true;
}

// Appends a match of `len` bytes from `dist` bytes back; the caller has
// checked 1 <= dist <= op - out and len <= oend - op. Bytes are copied front
// to back, so a distance shorter than the length repeats the pattern. Wide
// copies are used when the source stays a whole chunk behind and the
// chunk's overshoot still lies inside the buffer.
inline uint8_t* CopyMatch(uint8_t* op, uint8_t* oend, uint32_t dist, uint32_t len) {
  const uint8_t* src = op - dist;
  uint8_t* const e = op + len;
  uint32_t room = static_cast<uint32_t>(oend - op);
  if (dist >= 8 && room - len >= 8) {
    do {
      std::memcpy(op, src, 8);
      op += 8;
      src += 8;
    } while (op < e);
    return e;
  }
  if (dist >= 4 && room - len >= 4) {
    do {
      std::memcpy(op, src, 4);
      op += 4;
      src += 4;
    } while (op < e);
    return e;
  }
  while (op < e) *op++ = *src++;
  return e;
}

// Output side of the decoding: the buffer, the write position and the
// address at which the next progress report falls due, kProgressInterval
// bytes after the previous one (never, with no progress function). The count
// of the format is the write position less that address plus the interval,
// so it needs no counter of its own. (Addresses are compared as integers; no
// buffer ends within the interval of the top of the address space.)
struct Output {
  uint8_t* const begin;
  uint8_t* const end;
  uint8_t* op;
  uintptr_t reportAt;
  ProgressFn progress;
  void* context;
};

// Reports when the count has reached the mark after an item; the excess is
// dropped, so the next count starts at the item's end.
inline void Report(Output& o) {
  if (reinterpret_cast<uintptr_t>(o.op) >= o.reportAt) {
    o.reportAt = reinterpret_cast<uintptr_t>(o.op) + kProgressInterval;
    o.progress(o.context);
  }
}

// One item with every check; false when the stream is damaged. The reader
// must have room for eight refills (24 bytes and a 4-byte load) past its
// position.
bool DecodeItem(BitReader& r, const uint8_t* table, Output& o) {
  uint64_t index;
  if (!ReadValue(r, &index)) return false;
  if (index < 256) {
    *o.op++ = table[index];
    return true;
  }
  uint64_t dist = index - 256;
  if (dist == 0 || dist > static_cast<uint64_t>(o.op - o.begin)) return false;
  uint64_t lenCode;
  if (!ReadValue(r, &lenCode)) return false;
  uint64_t len = lenCode + kMinMatch;
  if (len > static_cast<uint64_t>(o.end - o.op)) return false;
  o.op = CopyMatch(o.op, o.end, static_cast<uint32_t>(dist), static_cast<uint32_t>(len));
  return true;
}

// The literal table of the main loop, over the top 12 bits of the buffer:
// each entry holds the literals whose codes lie wholly within those bits,
// at most three, read from the top. Bits 0-4: the bits they take (so that
// the entry itself can serve as a shift count); bits 5-6: how many there
// are; bits 8-31: the literal bytes, first in the low byte. The main loop
// looks an entry up only where the first code takes at most 12 bits (the
// top 6 bits are not all ones). In zero-initialised memory, built per block;
// the stub runs on one thread.
constexpr uint32_t kLutBits = 12;
constexpr uint32_t kNoEntry = ~0u << (32 - kLutBits / 2);
uint32_t gLiteralLut[1u << kLutBits];

void BuildLiteralLut(const uint8_t* table) {
  for (uint32_t t = 0; t < (1u << kLutBits); ++t) {
    uint32_t bits = t << (32 - kLutBits);  // zeros below: ~bits is never 0
    uint32_t taken = 0, entry = 0, n = 0;
    while (n < 3) {
      uint32_t k = LeadingOnes(bits) + 1;
      if (taken + 2 * k > kLutBits) break;
      uint32_t index = ((bits << k) >> (32 - k)) + (1u << k) - 2;
      entry |= uint32_t{table[index]} << (8 + 8 * n);
      ++n;
      taken += 2 * k;
      bits <<= 2 * k;
    }
    gLiteralLut[t] = entry | n << 5 | taken;
  }
}

// Takes the literals of a table entry: stores them as one 4-byte word (the
// bytes past them are overwritten by the items that follow), advances the
// output and the buffer.
__attribute__((always_inline)) inline void TakeLiterals(BitReader& r, uint8_t*& op) {
  uint32_t e = gLiteralLut[r.buf >> (32 - kLutBits)];
  uint32_t bytes = e >> 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bytes = __builtin_bswap32(bytes);
#endif
  std::memcpy(op, &bytes, 4);
  op += (e >> 5) & 3;
  r.Drop(e & 31);
}

// A value whose code has `ones` < 24 leading ones, read in two steps: the
// prefix and its zero, then the k bits after them; the buffer holds at
// least 24 valid bits, so the whole prefix is in it.
__attribute__((always_inline)) inline uint32_t TakeValue(BitReader& r, uint32_t ones) {
  uint32_t k = ones + 1;
  if (2 * k <= r.cnt) {
    uint32_t v = ((r.buf << k) >> (32 - k)) + (2u << ones) - 2;
    r.Drop(2 * k);
    return v;
  }
  r.Drop(k);
  return r.Take(k) + (2u << ones) - 2;
}

}  // namespace

uint32_t DecodeInto(const uint8_t* block, size_t length, uint8_t* out, uint32_t unpackedSize,
                    ProgressFn progress, void* progressContext) {
  const uint8_t* const table = block + kLiteralTableOffset;
  const uint8_t* const streamEnd = block + length;
  Output o{out, out + unpackedSize, out,
           progress != nullptr ? reinterpret_cast<uintptr_t>(out) + kProgressInterval : UINTPTR_MAX,
           progress, progressContext};
  BitReader r{block + kBlockHeaderSize, 0, 0};

  // The main loop, for blocks large enough to pay for the table: it runs
  // while the stream has kFastStream bytes left past the reader and the
  // output at least kFastOut bytes, so that it checks the ends once per
  // round. Each round refills (24 or more bits in the buffer) and takes up
  // to two lookups of literals, or one value by its count of leading ones:
  // a longer literal, or a match and its length. Codes of 24 or more one
  // bits go through the general path (DecodeItem, ReadValue). A round reads
  // at most ten refills' worth of stream (30 bytes and a 4-byte load); it
  // writes past an item's end only inside the output: up to 3 bytes past
  // literals (the output keeps kFastOut bytes), up to 15 past a match whose
  // copy found the room for it.
  constexpr size_t kFastStream = 64;
  constexpr size_t kFastOut = 16;
  // (The fuzz build lowers it, so that its small inputs reach the loop.)
#if defined(LWC_DECODER_TABLE_WORTH)
  constexpr size_t kTableWorth = LWC_DECODER_TABLE_WORTH;
#else
  constexpr size_t kTableWorth = 8192;
#endif
  if (length - kBlockHeaderSize >= kTableWorth && unpackedSize >= kFastOut) {
    BuildLiteralLut(table);
    const uint8_t* const pFast = streamEnd - kFastStream;
    uint8_t* const oFast = o.end - kFastOut;
    // In locals of its own, so that the reader and the write position stay
    // in registers.
    BitReader f = r;
    uint8_t* op = o.op;
    uintptr_t reportAt = o.reportAt;
    while (f.p <= pFast && op <= oFast) {
      f.Refill();
      if (f.buf < kNoEntry) {
        TakeLiterals(f, op);
        // At least 12 bits left.
        if (f.buf < kNoEntry) {
          TakeLiterals(f, op);
          goto next;
        }
        f.Refill();
      }
      {
        uint32_t ones = LeadingOnes(f.buf);
        uint32_t index;
        if (ones < 12) {
          // The code takes at most 24 bits, all in the buffer.
          uint32_t k = ones + 1;
          index = ((f.buf << k) >> (32 - k)) + (2u << ones) - 2;
          f.Drop(2 * k);
        } else if (ones < 24) {
          index = TakeValue(f, ones);
        } else {
          // (Through a copy, so that the loop's reader stays in registers.)
          BitReader s = f;
          o.op = op;
          o.reportAt = reportAt;
          if (!DecodeItem(s, table, o)) return kDamaged;
          Report(o);
          f = s;
          op = o.op;
          reportAt = o.reportAt;
          continue;
        }
        uint32_t dist = index - 256;
        // Distances of 1 to the bytes produced pass; the rest (indexes
        // below 256 wrap around) are literals or damage.
        if (__builtin_expect(dist - 1 >= static_cast<uint32_t>(op - out), 0)) {
          if (index >= 256) return kDamaged;
          *op++ = table[index];
          goto next;
        }
        f.Refill();
        uint32_t lenOnes = LeadingOnes(f.buf);
        uint32_t room = static_cast<uint32_t>(o.end - op);
        uint32_t len;
        if (__builtin_expect(lenOnes < 24, 1)) {
          len = TakeValue(f, lenOnes) + kMinMatch;  // below 2^25
        } else {
          BitReader s = f;
          uint64_t lenCode;
          if (!ReadValue(s, &lenCode) || lenCode + kMinMatch > room) return kDamaged;
          f = s;
          len = static_cast<uint32_t>(lenCode) + kMinMatch;
        }
        if (__builtin_expect(dist >= 16 && len + 16 <= room, 1)) {
          const uint8_t* src = op - dist;
          uint8_t* e = op + len;
          do {
            std::memcpy(op, src, 16);
            op += 16;
            src += 16;
          } while (op < e);
          op = e;
        } else {
          if (len > room) return kDamaged;
          op = CopyMatch(op, o.end, dist, len);
        }
      }
    next:
      if (__builtin_expect(reinterpret_cast<uintptr_t>(op) >= reportAt, 0)) {
        reportAt = reinterpret_cast<uintptr_t>(op) + kProgressInterval;
        progress(progressContext);
      }
    }
    r = f;
    o.op = op;
    o.reportAt = reportAt;
  }
  // The rest with a check per item.
  constexpr size_t kLookahead = 48;
  while (o.op < o.end && static_cast<size_t>(streamEnd - r.p) >= kLookahead) {
    if (!DecodeItem(r, table, o)) return kDamaged;
    Report(o);
  }
  if (o.op < o.end) {
    // The last bytes of the stream: continue from a zero-padded copy, so
    // that wide loads stay inside memory of our own, and check after each
    // item that it ended within the stream.
    uint8_t tail[kLookahead + 64] = {};
    size_t left = static_cast<size_t>(streamEnd - r.p);
    std::memcpy(tail, r.p, left);
    r.p = tail;
    // Bits taken since the copy began; negative while the bit buffer still
    // holds bits loaded from before it.
    const int32_t limitBits = static_cast<int32_t>(left) * 8;
    while (o.op < o.end) {
      if (!DecodeItem(r, table, o)) return kDamaged;
      int32_t usedBits = static_cast<int32_t>(r.p - tail) * 8 - static_cast<int32_t>(r.cnt);
      if (usedBits > limitBits) return kDamaged;
      Report(o);
    }
  }
  if (progress) progress(progressContext);
  return kOk;
}

}  // namespace lwc

#endif  // LWC_DECODER_SMALL
