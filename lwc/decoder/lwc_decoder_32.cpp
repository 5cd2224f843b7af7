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
#pragma GCC optimize("O2", "inline-functions-called-once")
#pragma GCC target("tune=generic")
#endif

// After the pragmas, so that the reader and the checked paths are compiled
// for speed with the rest of this file.
#include "lwc/decoder/bit_reader.h"
#include "lwc/decoder/checked_paths.h"

namespace lwc {
namespace {

using Reader = BitReader<uint32_t>;

// Reads one value of the number code in any length. A prefix of 31 or more
// one bits stands for 2^32 - 2 or more, more than any index or length a
// block can hold, so it is refused (and the value fits 32 bits). Reads at
// most four refills' worth of bytes (12 and a 4-byte load): two for the
// prefix, two for the bits after it. Compiled for size: the fast loop calls
// it only for the lengths of long matches.
LWC_CHECKED_PATH bool ReadValue(Reader& r, uint32_t* value) {
  uint32_t ones = 0;
  for (;;) {
    r.Refill();
    // The zero bits below `cnt` may be bytes not loaded yet: a run of ones
    // that reaches `cnt` goes on past the buffer.
    uint32_t run = r.LeadingOnes();
    if (run < r.cnt) {
      ones += run;
      r.Consume(run + 1);
      break;
    }
    ones += r.cnt;
    if (ones > 30) return false;
    r.Consume(r.cnt);
  }
  if (ones > 30) return false;
  // The ones + 1 bits after the prefix, at most 16 at a time.
  uint32_t left = ones + 1, low = 0;
  do {
    uint32_t n = left > 16 ? left - 16 : left;
    low = low << n | r.Take(n);
    left -= n;
  } while (left != 0);
  *value = (2u << ones) - 2 + low;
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
  if (dist >= 8 && room - len >= 8) return checked::CopyChunks<8>(op, src, len);
  if (dist >= 4 && room - len >= 4) return checked::CopyChunks<4>(op, src, len);
  while (op < e) *op++ = *src++;
  return e;
}

// The form for the checked paths (checked_paths.h).
struct Form32 {
  using Reader = lwc::Reader;
  static constexpr unsigned kValueRefills = 4;  // see ReadValue
  using Value = uint32_t;  // see ReadValue
  __attribute__((always_inline)) static bool ReadValue(Reader& r, Value* value) {
    return lwc::ReadValue(r, value);
  }
  __attribute__((always_inline)) static uint8_t* CopyMatch(uint8_t* op, uint8_t* oend, size_t dist,
                                                          size_t len) {
    return lwc::CopyMatch(op, oend, static_cast<uint32_t>(dist), static_cast<uint32_t>(len));
  }
};

using checked::CanConsume;
using checked::ReadBudget;

// The literal table of the main loop, over the top 12 or 14 bits of the
// buffer (the block decides, see DecodeInto): each entry holds the literals
// whose codes lie wholly within those bits, at most three, read from the
// top. Bits 0-4: the bits they take (so that the entry itself can serve as
// a shift count); bits 5-6: how many there are; bits 8-31: the literal
// bytes, first in the low byte. The main loop looks an entry up only where
// the first code fits the width (the top 6 or 7 bits are not all ones). In
// zero-initialised memory (64 KiB, no file bytes), built per block; the
// stub runs on one thread. The width is a variable of the loop rather than
// a constant of two copies of it, which would cost the stub 1 KiB more.
constexpr uint32_t kMaxLutBits = 14;
uint32_t gLiteralLut[1u << kMaxLutBits];

// Beside it, built with it: the values whose codes take at most 8 bits (0
// to 29), by the top 8 bits of the buffer, the code's bits in the low byte
// and the value above it, 0 for longer codes (most match lengths are read
// through it); and for codes of up to 24 bits (kMaxOneStepOnes + 1 leading
// ones at most), by their count of leading ones, what the code's top 2k bits
// read as a number exceed its value by: (2^k - 1)(2^k - 2).
uint16_t gShortValues[256];
uint32_t gCodeExcess[12];

void BuildLiteralLut(const uint8_t* table, uint32_t lutBits) {
  for (uint32_t t = 0; t < 256; ++t) {
    uint32_t bits = t << 24;
    uint32_t k = static_cast<uint32_t>(__builtin_clz(~bits | 1)) + 1;
    gShortValues[t] = static_cast<uint16_t>(
        k <= 4 ? (((bits << k) >> (32 - k)) + (1u << k) - 2) << 8 | 2 * k : 0);
  }
  for (uint32_t ones = 0; ones < 12; ++ones) {
    uint32_t p = 2u << ones;
    gCodeExcess[ones] = (p - 1) * (p - 2);
  }
  for (uint32_t t = 0; t < (1u << lutBits); ++t) {
    uint32_t bits = t << (32 - lutBits);  // zeros below: ~bits is never 0
    uint32_t taken = 0, entry = 0, n = 0;
    while (n < 3) {
      uint32_t k = static_cast<uint32_t>(__builtin_clz(~bits | 1)) + 1;
      if (taken + 2 * k > lutBits) break;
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
__attribute__((always_inline)) inline void TakeEntry(Reader& r, uint8_t*& op, uint32_t e) {
  uint32_t bytes = e >> 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bytes = __builtin_bswap32(bytes);
#endif
  std::memcpy(op, &bytes, 4);
  op += (e >> 5) & 3;
  r.Consume(e & 31);
}
__attribute__((always_inline)) inline void TakeLiterals(Reader& r, uint8_t*& op, uint32_t shift) {
  TakeEntry(r, op, gLiteralLut[r.buf >> shift]);
}

// A value whose code has `ones` < 24 leading ones, read in two steps: the
// prefix and its zero, then the k bits after them; the buffer holds at
// least 24 valid bits, so the whole prefix is in it.
__attribute__((always_inline)) inline uint32_t TakeValue(Reader& r, uint32_t ones) {
  uint32_t k = ones + 1;
  if (2 * k <= r.cnt) {
    uint32_t v = ((r.buf << k) >> (32 - k)) + (2u << ones) - 2;
    r.Consume(2 * k);
    return v;
  }
  r.Consume(k);
  return r.Take(k) + (2u << ones) - 2;
}

// The main loop's budgets. It runs while the stream has kFastStream bytes
// left past the reader and the output at least kFastOut bytes, so that it
// checks the ends once per round. Each round refills and takes up to kBatch
// lookups of literals, or one value by its count of leading ones: a longer
// literal, or a match and its length. Codes of kMaxFastOnes + 1 or more one
// bits go through the checked path (DecodeItem). A round writes past an
// item's end only inside the output: up to 3 bytes past literals, up to 15
// past a match whose copy found the room for it.
constexpr size_t kFastStream = 64;
constexpr size_t kFastOut = 16;
constexpr unsigned kBatch = 2;
constexpr unsigned kMaxLiteralsPerEntry = 3;
constexpr unsigned kEntryStore = 4;  // bytes written by one lookup's store
constexpr unsigned kMaxOneStepOnes = 11;  // codes read in one step
constexpr unsigned kMaxFastOnes = 23;
static_assert(sizeof gCodeExcess / sizeof *gCodeExcess == kMaxOneStepOnes + 1,
              "the excess of every code read in one step is in the table");
// The round's own two refills, then DecodeItem's, or those of an index and
// its length (the index's Take, the refill before the length, and the
// length's Take or whole ReadValue), then the refill that looks ahead.
constexpr unsigned kRoundRefills = 3 + checked::kItemRefills<Form32>;
static_assert(checked::kItemRefills<Form32> >= 1 + 1 + Form32::kValueRefills,
              "DecodeItem's refills bound those of a value and a long length");
static_assert(CanConsume<Reader>(kBatch * 12),
              "a batch of lookups of the 12-bit table takes at most the bits of one refill");
static_assert(CanConsume<Reader>(kMaxLutBits),
              "a lookup of the 14-bit table takes at most the bits of one refill");
static_assert(CanConsume<Reader>(2 * (kMaxOneStepOnes + 1)),
              "a code read in one step lies whole in a refilled buffer");
static_assert(CanConsume<Reader>(kMaxFastOnes + 1),
              "the prefix of a code read in two steps lies whole in a refilled buffer");
static_assert(ReadBudget<Reader>(kRoundRefills) <= kFastStream,
              "a round reads within the stream's bytes left to the main loop");
static_assert((kBatch - 1) * kMaxLiteralsPerEntry + kEntryStore <= kFastOut,
              "a batch's stores stay within the output's bytes left to the main loop");

// The main loop with a literal table of lutBits bits, for a block whose
// header has been checked; the reader and the output are left where it
// stopped.
uint32_t DecodeFast(const uint8_t* table, uint32_t lutBits, const uint8_t* streamEnd, Reader& r,
                    checked::Output& o) {
  BuildLiteralLut(table, lutBits);
  const uint32_t shift = 32 - lutBits;
  const uint32_t noEntry = ~0u << (32 - lutBits / 2);
  uint8_t* const out = o.begin;
  const ProgressFn progress = o.progress;
  void* const progressContext = o.context;
  // Each round ends by refilling the buffer and looking up the table
  // entry of its top bits for the next round; after a match, before its
  // copy, so that the next round need not wait for the copy's loads.
  uint32_t next;
  auto lookAhead = [&](Reader& f) __attribute__((always_inline)) {
    f.Refill();
    next = gLiteralLut[f.buf >> shift];
  };
  lookAhead(r);
  auto round = [&](Reader& f, uint8_t*& op,
                   uintptr_t& reportAt) __attribute__((always_inline)) -> bool {
    if (f.buf < noEntry) {
      static_assert(kBatch == 2, "the batch below is written out twice");
      TakeEntry(f, op, next);
      if (f.buf < noEntry) {
        // Another literal: with the 12-bit table the buffer still holds
        // its bits (at least 12 are left); with the 14-bit one it may not,
        // and then the next round takes it after its refill.
        if (f.cnt >= lutBits) TakeLiterals(f, op, shift);
        checked::ReportAfterLiterals(op, reportAt, progress, progressContext);
        lookAhead(f);
        return true;
      }
      checked::ReportAfterLiterals(op, reportAt, progress, progressContext);
      f.Refill();
    }
    uint32_t ones = f.LeadingOnes();
    uint32_t index;
    if (ones <= kMaxOneStepOnes) {
      uint32_t bits = 2 * ones + 2;
      index = (f.buf >> (32 - bits)) - gCodeExcess[ones];
      f.Consume(bits);
    } else if (ones <= kMaxFastOnes) {
      index = TakeValue(f, ones);
    } else {
      if (!checked::DecodeItemInFastLoop<Form32>(f, op, reportAt, table, o)) return false;
      lookAhead(f);
      return true;
    }
    uint32_t dist = index - 256;
    // Distances of 1 to the bytes produced pass; the rest (indexes
    // below 256 wrap around) are literals or damage.
    if (__builtin_expect(dist - 1 >= static_cast<uint32_t>(op - out), 0)) {
      if (index >= 256) return false;
      *op++ = table[index];
      lookAhead(f);
    } else {
      f.Refill();
      uint32_t room = static_cast<uint32_t>(o.end - op);
      uint32_t len;
      uint32_t shortLen = gShortValues[f.buf >> 24];
      if (__builtin_expect(shortLen != 0, 1)) {
        len = (shortLen >> 8) + kMinMatch;
        f.Consume(shortLen & 0xFF);
      } else {
        // A length of 33 or more: the general reader, out of line (the
        // match it starts is long enough to pay for the call).
        Reader s = f;
        uint32_t lenCode;
        if (!ReadValue(s, &lenCode) || uint64_t(lenCode) + kMinMatch > room) return false;
        f = s;
        len = static_cast<uint32_t>(lenCode) + kMinMatch;
      }
      lookAhead(f);
      if (__builtin_expect(dist >= 16 && len + 16 <= room, 1)) {
        op = checked::CopyChunks<16>(op, op - dist, len);
      } else {
        if (len > room) return false;
        op = CopyMatch(op, o.end, dist, len);
      }
    }
    checked::ReportAfterItem(op, reportAt, progress, progressContext);
    return true;
  };
  return checked::RunFastLoop<kFastStream, kFastOut>(r, o, streamEnd, round);
}

}  // namespace

LWC_CHECKED_PATH uint32_t DecodeInto(const uint8_t* block, size_t length, uint8_t* out,
                                     uint32_t unpackedSize, ProgressFn progress,
                                     void* progressContext) {
  const uint8_t* const table = block + kLiteralTableOffset;
  const uint8_t* const streamEnd = block + length;
  checked::Output o = checked::MakeOutput(out, unpackedSize, progress, progressContext);
  Reader r{block + kBlockHeaderSize, 0, 0};

  // The main loop, for blocks large enough to pay for the table.
  // (The fuzz build lowers it, so that its small inputs reach the loop.)
#if defined(LWC_DECODER_TABLE_WORTH)
  constexpr size_t kTableWorth = LWC_DECODER_TABLE_WORTH;
#else
  constexpr size_t kTableWorth = 8192;
#endif
  static_assert(kTableWorth >= kFastStream,
                "the main loop's first look-ahead reads within the stream");
  const size_t streamBytes = length - kBlockHeaderSize;
  if (streamBytes >= kTableWorth && unpackedSize >= kFastOut) {
    // The block's header tells how dense its stream is. A dense one (17/8
    // bits or more per output byte: mostly literals, many of them with
    // 14-bit codes, as in executables) decodes faster with the larger
    // table, once the block is large enough to pay for building it; on
    // sparser streams, long matches and short literals, it only costs.
    constexpr uint32_t kLargeBlock = 1u << 20;
    const bool dense = uint64_t(streamBytes) * 8 * 8 >= 17 * uint64_t(unpackedSize);
    uint32_t rc = unpackedSize >= kLargeBlock && dense
                      ? DecodeFast(table, 14, streamEnd, r, o)
                      : DecodeFast(table, 12, streamEnd, r, o);
    if (rc != kOk) return rc;
  }
  return checked::FinishChecked<Form32>(r, table, streamEnd, o);
}

}  // namespace lwc

#endif  // LWC_DECODER_SMALL
