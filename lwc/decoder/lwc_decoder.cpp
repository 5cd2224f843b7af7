// The decoder as the tools have it: a 64-bit bit buffer with up to four
// literal lookups per refill. The installer stub builds the 32-bit form
// instead (lwc_decoder_32.cpp, LWC_DECODER_SMALL).
#if !defined(LWC_DECODER_SMALL)

#include "lwc/decoder/lwc_decoder.h"

#include <cstring>

#include "lwc/decoder/bit_reader.h"
#include "lwc/decoder/checked_paths.h"

namespace lwc {
namespace {

using Reader = BitReader<uint64_t>;

// Reads one value of the number code. A prefix of 32 or more one bits
// stands for 2^33 - 2 or more, more than any index or length a block can
// hold, so it is refused before its bits are taken. Reads at most two
// refills' worth of bytes.
__attribute__((always_inline)) inline bool ReadValue(Reader& r, uint64_t* value) {
  r.Refill();
  unsigned ones = r.LeadingOnes();
  if (ones > 31) return false;
  unsigned k = ones + 1;
  uint64_t low;
  if (2 * k <= r.cnt) {
    low = (r.buf << k) >> (64 - k);
    r.Consume(2 * k);
  } else {
    r.Consume(k);
    r.Refill();
    low = r.buf >> (64 - k);
    r.Consume(k);
  }
  *value = (uint64_t(1) << k) - 2 + low;
  return true;
}

// Appends a match of `len` bytes from `dist` bytes back; the caller has
// checked 1 <= dist <= op - out and len <= oend - op. Bytes are copied
// front to back, so a distance shorter than the length repeats the
// pattern. Wide copies are used when the source stays a whole chunk behind
// and the chunk's overshoot still lies inside the buffer.
__attribute__((always_inline)) inline uint8_t* CopyMatch(uint8_t* op, uint8_t* oend, size_t dist, size_t len) {
  const uint8_t* src = op - dist;
  size_t room = static_cast<size_t>(oend - op);
  // Two chunks first: most matches are no longer than 32 bytes, so the
  // loop is seldom entered and its branch seldom mispredicted.
  if (dist >= 16 && room >= len + 32) return checked::CopyChunks<16, 2>(op, src, len);
  if (dist >= 8 && room >= len + 8) return checked::CopyChunks<8>(op, src, len);
  if (dist == 1) {
    std::memset(op, *src, len);
    return op + len;
  }
  if (room >= len + 8) {
    // Distance 2 to 7. The copied bytes repeat with period `dist`, so any
    // multiple of it is a period too: double the pattern until it is at
    // least 8 bytes long, then copy in 8-byte chunks from that far back.
    // The doubling writes at most 9 bytes, within len + 8.
    uint8_t* e = op + len;
    size_t gap = dist;
    while (gap < 8) {
      for (size_t i = 0; i < gap; ++i) op[i] = src[i];
      op += gap;
      gap *= 2;
    }
    while (op < e) {
      std::memcpy(op, op - gap, 8);
      op += 8;
    }
    return e;
  }
  for (size_t i = 0; i < len; ++i) op[i] = src[i];
  return op + len;
}

// The top 2k bits of a code with k - 1 leading ones, read as a number, are
// (2^(k-1) - 1) * 2^(k+1) + r; the value is that less (2^k - 1)(2^k - 2).
// Indexed by the number of leading ones (k - 1), up to 26.
struct CodeOffsets {
  uint64_t v[27];
  constexpr CodeOffsets() : v() {
    for (unsigned ones = 0; ones < 27; ++ones) {
      uint64_t p = uint64_t(1) << (ones + 1);
      v[ones] = (p - 1) * (p - 2);
    }
  }
};
constexpr CodeOffsets kCodeOffsetTable;
constexpr const uint64_t* kCodeOffset = kCodeOffsetTable.v;

// The same offsets plus 256, indexed by 63 less the number of leading ones
// (the position of the highest zero bit), from 37 (26 ones) to 63: they
// turn the top bits of a match's code into its distance.
struct DistOffsets {
  uint64_t v[64];
  constexpr DistOffsets() : v() {
    for (unsigned top = 37; top < 64; ++top) v[top] = CodeOffsets().v[63 - top] + 256;
  }
};
constexpr DistOffsets kDistOffsetTable;
constexpr const uint64_t* kDistOffset = kDistOffsetTable.v;

// The values whose codes take at most 8 bits (0 to 29, up to three leading
// ones), by the top 8 bits of the buffer: the code's length in bits in the
// low byte (so that the entry can serve as a shift count) and the value
// above it; 0 for longer codes. Most match
// lengths are read through it, one load instead of a count of leading
// ones and two shifts.
struct ShortValues {
  uint16_t v[256];
  constexpr ShortValues() : v() {
    for (unsigned top = 0; top < 256; ++top) {
      unsigned ones = 0;
      while (ones < 8 && ((top << ones) & 0x80) != 0) ++ones;
      if (ones > 3) continue;
      unsigned k = ones + 1;
      unsigned code = top >> (8 - 2 * k);
      v[top] = static_cast<uint16_t>((code - ((1u << k) - 1) * ((1u << k) - 2)) << 8 | 2 * k);
    }
  }
};
constexpr ShortValues kShortValueTable;

// Literal lookup table over the top kLutBits bits of the bit buffer: each
// entry holds the literals whose codes lie wholly within those bits, at
// most three, read greedily from the top. Bits 0-5: the bits they take
// (the low bits, so that the entry itself can serve as a shift count);
// bits 6-7: how many there are; bits 8-31: the literal bytes, first in the
// low byte. An entry is 0 when the first code is longer than kLutBits,
// i.e. it begins with kLutBits / 2 one bits. Two sizes: 12 bits (4096 entries,
// quick to build, for small blocks) and 14 bits (16384 entries, every
// literal below index 254 in one lookup, for large ones).
//
// Built without looking anything up per entry: the patterns that begin
// with one code of 2k bits form one run of 2^(width - 2k) entries, and
// their entries are that literal followed by the entries of a table of
// width - 2k bits holding one literal fewer. So the table of up to three
// literals is composed from tables of up to two over the smaller even
// widths, and those from tables of one; each entry is written once, by a
// loop of shifts and adds over a run.
//
// Fills `dst` (2^width entries) with a literal followed by the entries of
// `rest[w / 2]` (a table of w bits) for the remaining w bits, or with the
// literal alone when `rest` is null.
inline void ComposeLiteralLut(const uint8_t* table, unsigned width, uint32_t* const* rest,
                              uint32_t* dst) {
  // Four entries at a time where a run is that long (runs are powers of
  // two), in the compiler's vector type: SSE2 where there is one, plain
  // 32-bit operations elsewhere.
  typedef uint32_t Quad __attribute__((vector_size(16)));
  size_t at = 0;
  for (unsigned k = 1; 2 * k <= width; ++k) {
    unsigned restWidth = width - 2 * k;
    size_t spread = size_t(1) << restWidth;
    const uint8_t* literals = table + (1u << k) - 2;
    const uint32_t* tail = rest != nullptr ? rest[restWidth / 2] : nullptr;
    for (unsigned r = 0; r < (1u << k); ++r) {
      uint32_t head = uint32_t(literals[r]) << 8 | 1u << 6 | 2 * k;
      uint32_t* d = dst + at;
      at += spread;
      if (tail == nullptr) {
        for (size_t i = 0; i < spread; ++i) d[i] = head;
      } else if (spread < 4) {
        for (size_t i = 0; i < spread; ++i)
          d[i] = head + ((tail[i] & 0xFFFF00u) << 8) + (tail[i] & 0xFFu);
      } else {
        // The tail's bytes move up by one; its bit and literal counts add
        // to the head's (at most 14 bits and 3 literals, no carry).
        Quad h = {head, head, head, head};
        for (size_t i = 0; i < spread; i += 4) {
          Quad t;
          std::memcpy(&t, tail + i, sizeof t);
          Quad v = h + ((t & 0xFFFF00u) << 8) + (t & 0xFFu);
          std::memcpy(d + i, &v, sizeof v);
        }
      }
    }
  }
  // Patterns whose first code is longer than the width.
  std::memset(dst + at, 0, ((size_t(1) << width) - at) * sizeof(uint32_t));
}

template <unsigned kLutBits>
void BuildLiteralLut(const uint8_t* table, uint32_t* lut) {
  // Tables of one literal for widths kLutBits - 4, kLutBits - 6, ... down
  // to 0 or 1, and of up to two for widths kLutBits - 2, ..., side by side
  // (codes have even lengths, so only widths of the table's parity occur).
  constexpr unsigned kLow = kLutBits % 2;
  constexpr size_t kOneSize = (size_t(1) << (kLutBits - 2)) / 3 + 1;
  constexpr size_t kTwoSize = (size_t(1) << kLutBits) / 3 + 1;
  uint32_t one[kOneSize], two[kTwoSize];
  uint32_t* ones[kLutBits / 2];
  uint32_t* twos[kLutBits / 2];
  size_t at = 0;
  for (unsigned w = kLow; w + 4 <= kLutBits; w += 2) {
    ones[w / 2] = one + at;
    ComposeLiteralLut(table, w, nullptr, one + at);
    at += size_t(1) << w;
  }
  at = 0;
  for (unsigned w = kLow; w + 2 <= kLutBits; w += 2) {
    twos[w / 2] = two + at;
    ComposeLiteralLut(table, w, ones, two + at);
    at += size_t(1) << w;
  }
  ComposeLiteralLut(table, kLutBits, twos, lut);
}

// Writes the entry's literal bytes, first byte first, as one 4-byte store
// (three bytes and a zero); the bytes past its literals are overwritten by
// the items that follow.
inline void StoreLiterals(uint8_t* op, uint32_t e) {
  e >>= 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  e = __builtin_bswap32(e);
#endif
  std::memcpy(op, &e, 4);
}

// The form for the checked paths (checked_paths.h).
struct Form64 {
  using Reader = lwc::Reader;
  static constexpr unsigned kValueRefills = 2;  // see ReadValue
  using Value = uint64_t;
  static bool ReadValue(Reader& r, Value* value) { return lwc::ReadValue(r, value); }
  static uint8_t* CopyMatch(uint8_t* op, uint8_t* oend, size_t dist, size_t len) {
    return lwc::CopyMatch(op, oend, dist, len);
  }
};

using checked::CanConsume;
using checked::ReadBudget;

// Takes the literals of a table entry: stores them, advances the output
// and the buffer, and adds the entry to `taken` (see the main loop).
__attribute__((always_inline)) inline void TakeLiterals(uint32_t e, uint8_t*& op, uint64_t& buf,
                                                        uint32_t& taken) {
  StoreLiterals(op, e);
  op += static_cast<uint8_t>(e) >> 6;
  buf <<= e & 63;
  taken += e;
}

// The table entry for the next literals of a batch, or 0 when the batch
// ends there. The 12-bit table has no entry for a 14-bit literal (six one
// bits and a zero, index 126 to 253): it is made into one here rather than
// ending the batch. (A round that begins with one takes it as a value.)
//
// Whether there is an entry is told by the buffer itself (its top bits are
// not all ones, see kNoEntry) rather than by the loaded entry, so that the
// branch does not wait for the load.
template <unsigned kLutBits>
constexpr uint64_t kNoEntry = ~uint64_t(0) << (64 - kLutBits / 2);

template <unsigned kLutBits>
__attribute__((always_inline)) inline uint32_t NextLiterals(uint64_t buf, const uint32_t* lut,
                                                            const uint8_t* table) {
  if (buf < kNoEntry<kLutBits>) return lut[buf >> (64 - kLutBits)];
  if (kLutBits < 14 && (buf >> 57) == 0x7E)
    return uint32_t(table[126 + ((buf >> 50) & 127)]) << 8 | 1u << 6 | 14;
  return 0;
}

// The main loop's budgets. It runs while the stream has kFastStream bytes
// left past the reader and the output at least kFastOut bytes, so that it
// checks the ends once per round instead of once per bit or byte. Each
// round refills, takes up to kBatch lookups of literals, then at most one
// value by its count of leading ones (a longer literal, or a match and its
// length), with one more refill only when the length's code is longer than
// 8 bits or not all in the buffer. Codes of kMaxFastOnes + 1 or more one
// bits go through the checked path (DecodeItem), which refills for itself.
constexpr size_t kFastStream = 64;
constexpr size_t kFastOut = 16;
constexpr unsigned kBatch = 4;
constexpr unsigned kMaxLutBits = 14;
constexpr unsigned kMaxLiteralsPerEntry = 3;
constexpr unsigned kEntryStore = 4;  // bytes written by one lookup's store
constexpr unsigned kMaxFastOnes = 26;
// The round's own two refills, then DecodeItem's or a long length's (one
// refill and a value), then the refill that looks ahead.
constexpr unsigned kRoundRefills =
    3 + (checked::kItemRefills<Form64> > 1 + Form64::kValueRefills
             ? checked::kItemRefills<Form64>
             : 1 + Form64::kValueRefills);
static_assert(CanConsume<Reader>(kBatch * kMaxLutBits),
              "a batch of lookups takes at most the bits of one refill");
static_assert(CanConsume<Reader>(2 * (kMaxFastOnes + 1)),
              "a value of up to kMaxFastOnes leading ones lies whole in a refilled buffer");
static_assert(ReadBudget<Reader>(kRoundRefills) <= kFastStream,
              "a round reads within the stream's bytes left to the main loop");
static_assert((kBatch - 1) * kMaxLiteralsPerEntry + kEntryStore <= kFastOut,
              "a batch's stores stay within the output's bytes left to the main loop");
static_assert(sizeof kCodeOffsetTable.v / sizeof *kCodeOffset == kMaxFastOnes + 1 &&
                  63 - kMaxFastOnes == 37,
              "the offset tables cover the values the main loop reads");

// The decoding proper, for a block whose header has been checked, with a
// literal table of kLutBits bits.
template <unsigned kLutBits>
uint32_t DecodeChecked(const uint8_t* block, size_t length, uint8_t* out, uint32_t unpackedSize,
                       ProgressFn progress, void* progressContext) {
  static_assert(kLutBits <= kMaxLutBits, "the budgets above hold for this table");
  const uint8_t* const table = block + kLiteralTableOffset;
  const uint8_t* const stream = block + kBlockHeaderSize;
  const uint8_t* const streamEnd = block + length;

  checked::Output o = checked::MakeOutput(out, unpackedSize, progress, progressContext);
  Reader r{stream, 0, 0};

  if (length - kBlockHeaderSize >= kFastStream && unpackedSize >= kFastOut) {
    uint32_t lut[size_t(1) << kLutBits];
    BuildLiteralLut<kLutBits>(table, lut);
    // Each round ends by refilling the buffer and looking up the table
    // entry of its top bits for the next round; after a match, before its
    // copy, so that the next round need not wait for the copy's loads.
    uint32_t next;
    auto lookAhead = [&](Reader& f) __attribute__((always_inline)) {
      f.Refill();
      next = lut[f.buf >> (64 - kLutBits)];
    };
    lookAhead(r);
    auto round = [&](Reader& f, uint8_t*& op,
                     uintptr_t& reportAt) __attribute__((always_inline)) -> bool {
      if (f.buf < kNoEntry<kLutBits>) {
        uint32_t e = next;
        // The bits taken are summed whole and masked once after the
        // batch: the low six bits of the sum are the sum of the entries'
        // bit counts (less than 64, so no carry reaches the literal
        // counts above them), and the shifts take the entries themselves.
        // Written out kBatch times rather than looped, which saves the
        // counter and its test.
        static_assert(kBatch == 4, "the batch below is written out four times");
        uint32_t taken = 0;
        bool full = false;
        TakeLiterals(e, op, f.buf, taken);
        if ((e = NextLiterals<kLutBits>(f.buf, lut, table)) != 0) {
          TakeLiterals(e, op, f.buf, taken);
          if ((e = NextLiterals<kLutBits>(f.buf, lut, table)) != 0) {
            TakeLiterals(e, op, f.buf, taken);
            if ((e = NextLiterals<kLutBits>(f.buf, lut, table)) != 0) {
              TakeLiterals(e, op, f.buf, taken);
              full = true;
            }
          }
        }
        f.cnt -= taken & 63;
        checked::ReportAfterLiterals(op, reportAt, progress, progressContext);
        if (full) {
          lookAhead(f);
          return true;
        }
        f.Refill();
      }
      // The position of the buffer's highest zero bit: 63 less the count
      // of leading ones.
      unsigned top = 63u ^ f.LeadingOnes();
      if (__builtin_expect(top < 63 - kMaxFastOnes, 0)) {
        if (!checked::DecodeItemInFastLoop<Form64>(f, op, reportAt, table, o)) return false;
        lookAhead(f);
        return true;
      }
      // The code takes 128 - 2 * top bits, all in the buffer. The value
      // less 256 is the distance of a match; one comparison passes
      // distances of 1 to the bytes produced and sends the rest (values
      // below 256 wrap around) to the literal or damage test.
      unsigned shift = 2 * top - 64;  // 10 to 62
      uint64_t dist = (f.buf >> shift) - kDistOffset[top];
      // The 8 bits after the code, for a length of up to 8 bits, looked up
      // from the same buffer rather than after the code is consumed, which
      // shortens the chain of dependent steps.
      uint32_t shortLen = kShortValueTable.v[(f.buf >> (shift - 8)) & 0xFF];
      f.Consume(128 - 2 * top);
      if (__builtin_expect(dist - 1 >= static_cast<uint64_t>(op - out), 0)) {
        uint64_t index = dist + 256;
        if (index >= 256) return false;
        *op++ = table[index];
        lookAhead(f);
      } else {
        uint64_t lenCode;
        // Most lengths have codes of at most 8 bits that still lie within
        // the bits the index left.
        // (An entry of 0 wraps around and fails the one comparison.)
        if (__builtin_expect((shortLen & 0xFF) - 1 < f.cnt, 1)) {
          lenCode = shortLen >> 8;
          // The shift takes the entry itself (its low six bits).
          f.buf <<= shortLen & 63;
          f.cnt -= shortLen & 0xFF;
        } else {
          f.Refill();
          unsigned ones = f.LeadingOnes();
          if (ones <= kMaxFastOnes) {
            lenCode = (f.buf >> (62 - 2 * ones)) - kCodeOffset[ones];
            f.Consume(2 * ones + 2);
          } else if (!ReadValue(f, &lenCode)) {
            return false;
          }
        }
        uint64_t len = lenCode + kMinMatch;
        uint64_t room = static_cast<uint64_t>(o.end - op);
        lookAhead(f);
        if (__builtin_expect(dist >= 16 && len + 32 <= room, 1)) {
          // The common case first, with one test of the room: two 16-byte
          // chunks, more only for matches longer than 32 bytes.
          op = checked::CopyChunks<16, 2>(op, op - dist, static_cast<size_t>(len));
        } else {
          if (len > room) return false;
          op = CopyMatch(op, o.end, static_cast<size_t>(dist), static_cast<size_t>(len));
        }
      }
      checked::ReportAfterItem(op, reportAt, progress, progressContext);
      return true;
    };
    if (checked::RunFastLoop<kFastStream, kFastOut>(r, o, streamEnd, round) != kOk)
      return kDamaged;
  }
  return checked::FinishChecked<Form64>(r, table, streamEnd, o);
}

}  // namespace

uint32_t DecodeInto(const uint8_t* block, size_t length, uint8_t* out, uint32_t unpackedSize,
                    ProgressFn progress, void* progressContext) {
  // The larger table pays where its build time is small against the
  // decoding and the stream is dense (17/8 bits or more per output byte,
  // as the header's two sizes tell: mostly literals, many of them with
  // 14-bit codes, as in executables and libraries); on sparser streams,
  // long matches and short literals, it only costs.
  constexpr uint32_t kLargeBlock = 1u << 19;
  uint64_t streamBits = uint64_t(length - kBlockHeaderSize) * 8;
  if (unpackedSize >= kLargeBlock && 8 * streamBits >= 17 * uint64_t(unpackedSize))
    return DecodeChecked<14>(block, length, out, unpackedSize, progress, progressContext);
  return DecodeChecked<12>(block, length, out, unpackedSize, progress, progressContext);
}

}  // namespace lwc

#endif  // !LWC_DECODER_SMALL
