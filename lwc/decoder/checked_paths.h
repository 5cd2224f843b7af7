// The decoder's checked paths, the one copy that both of its forms compile
// over their own bit readers (lwc_decoder.cpp: the tools' 64-bit form;
// lwc_decoder_32.cpp: the installer stub's 32-bit form): the output with
// its progress reports, one item with every check, and the loops that
// finish a block where the form's fast loop cannot go (the stream's last
// bytes, short blocks). The fast loops stay in their forms' files; the
// budgets they rely on are compile-time checks over the figures their
// readers state here.
//
// A form is a struct with
//   Reader      its bit reader: `p` (the next byte to load) and `cnt` (the
//               bits of the buffer still to take; the first bit of the byte
//               at `p` sits at position `cnt` from the buffer's top), and
//                 kRefillBits     the bits valid after a refill, at least
//                 kRefillAdvance  the bytes a refill moves `p`, at most
//                 kLoadBytes      the bytes a refill reads from `p`
//               (BitReader in bit_reader.h, in the form's width)
//   kValueRefills  the refills of one ReadValue, at most
//   Value       the type of the values ReadValue gives
//   ReadValue   static bool (Reader&, Value*): one value of the number
//               code, false for a prefix of one bits too long for any index
//               or length a block can hold
//   CopyMatch   static uint8_t* (op, oend, dist, len): appends a match the
//               caller has checked, returns the new write position
//
// Internal to the decoder: only its two forms include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lwc/decoder/lwc_decoder.h"

// Code that runs once a block (the setup and the loop over a block's last
// bytes): the stub (LWC_DECODER_SMALL) compiles it for size, although the
// rest of its decoder file, with one item's checked decoding that the fast
// loop also calls, is compiled for speed.
#if defined(LWC_DECODER_SMALL) && defined(__GNUC__) && !defined(__clang__)
#define LWC_CHECKED_PATH __attribute__((optimize("Oz")))
#else
#define LWC_CHECKED_PATH
#endif

namespace lwc {
namespace checked {

// The bytes past the reader's position that `refills` refills in a row may
// read: each moves `p` by at most kRefillAdvance and reads kLoadBytes there.
template <class Reader>
constexpr size_t ReadBudget(unsigned refills) {
  return size_t(refills) * Reader::kRefillAdvance + Reader::kLoadBytes;
}

// Whether `bits` bits can be taken after one refill without another.
template <class Reader>
constexpr bool CanConsume(unsigned bits) {
  return bits <= Reader::kRefillBits;
}

// The refills of one item on the checked path: its index and, for a
// match, its length.
template <class Form>
constexpr unsigned kItemRefills = 2 * Form::kValueRefills;

// The per-item loop runs while the stream has this many bytes past the
// reader, so that an item's loads stay inside the block; the last ones go
// through a zero-padded copy of the stream's end.
constexpr size_t kLookahead = 48;

// Output side of the decoding: the buffer, the write position and the
// address at which the next progress report falls due, kProgressInterval
// bytes after the previous one (never, with no progress function). The
// count of the format is the write position less that address plus the
// interval, so it needs no counter of its own. (Addresses are compared as
// integers; no buffer ends within the interval of the top of the address
// space.)
struct Output {
  uint8_t* const begin;
  uint8_t* const end;
  uint8_t* op;
  uintptr_t reportAt;
  ProgressFn progress;
  void* context;
};

// Inlined: built once a block, its call would cost the stub more bytes
// than its body.
__attribute__((always_inline)) inline Output MakeOutput(uint8_t* out, uint32_t unpackedSize,
                                                        ProgressFn progress, void* context) {
  return Output{out, out + unpackedSize, out,
                progress != nullptr ? reinterpret_cast<uintptr_t>(out) + kProgressInterval
                                    : UINTPTR_MAX,
                progress, context};
}

// Reports when the count has reached the mark after an item; the excess
// is dropped, so the next count starts at the item's end.
inline void Report(Output& o) {
  if (reinterpret_cast<uintptr_t>(o.op) >= o.reportAt) {
    o.reportAt = reinterpret_cast<uintptr_t>(o.op) + kProgressInterval;
    o.progress(o.context);
  }
}

// One item with every check; false when the stream is damaged. The reader
// must have ReadBudget(kItemRefills) bytes past its position.
template <class Form>
LWC_CHECKED_PATH bool DecodeItem(typename Form::Reader& r, const uint8_t* table, Output& o) {
  typename Form::Value index;
  if (!Form::ReadValue(r, &index)) return false;
  if (index < 256) {
    *o.op++ = table[index];
    return true;
  }
  typename Form::Value dist = index - 256;
  if (dist == 0 || dist > static_cast<size_t>(o.op - o.begin)) return false;
  typename Form::Value lenCode;
  if (!Form::ReadValue(r, &lenCode)) return false;
  uint64_t len = uint64_t{lenCode} + kMinMatch;
  if (len > static_cast<uint64_t>(o.end - o.op)) return false;
  o.op = Form::CopyMatch(o.op, o.end, static_cast<size_t>(dist), static_cast<size_t>(len));
  return true;
}

// What the fast loops share.
//
// The frame of a fast loop: it runs `round` while a round stays inside the
// stream (kFastStream bytes left past the reader) and the output (kFastOut
// bytes left), so that the round checks the ends once instead of once per
// bit or byte, with the reader, the write position and the address of the
// next report in locals of their own, so that they stay in registers.
// round(reader, op, reportAt) takes one round and gives false on a damaged
// stream. Gives kOk with the reader and the output where the loop stopped,
// or kDamaged.
template <size_t kFastStream, size_t kFastOut, class Reader, class Round>
__attribute__((always_inline)) inline uint32_t RunFastLoop(Reader& r, Output& o,
                                                           const uint8_t* streamEnd, Round round) {
  const uint8_t* const lastP = streamEnd - kFastStream;
  uint8_t* const lastOp = o.end - kFastOut;
  Reader f = r;
  uint8_t* op = o.op;
  uintptr_t reportAt = o.reportAt;
  while (f.p <= lastP && op <= lastOp) {
    if (!round(f, op, reportAt)) return kDamaged;
  }
  r = f;
  o.op = op;
  o.reportAt = reportAt;
  return kOk;
}

// The report, checked after each step of a round:

// after a batch of literals: the count grows by one per literal, so a batch
// that reaches the mark crossed it exactly there, and the literals after it
// in the batch start the next count;
__attribute__((always_inline)) inline void ReportAfterLiterals(const uint8_t* op,
                                                               uintptr_t& reportAt,
                                                               ProgressFn progress,
                                                               void* context) {
  if (__builtin_expect(reinterpret_cast<uintptr_t>(op) >= reportAt, 0)) {
    reportAt += kProgressInterval;
    progress(context);
  }
}

// after any other item: the excess over the mark is dropped.
__attribute__((always_inline)) inline void ReportAfterItem(const uint8_t* op, uintptr_t& reportAt,
                                                           ProgressFn progress, void* context) {
  if (__builtin_expect(reinterpret_cast<uintptr_t>(op) >= reportAt, 0)) {
    reportAt = reinterpret_cast<uintptr_t>(op) + kProgressInterval;
    progress(context);
  }
}

// One item by the checked path from inside a fast loop, its report
// included; false when the stream is damaged. (Through a copy of the
// reader, so that the loop's own stays in registers.)
template <class Form>
__attribute__((always_inline)) inline bool DecodeItemInFastLoop(typename Form::Reader& f, uint8_t*& op, uintptr_t& reportAt,
                          const uint8_t* table, Output& o) {
  typename Form::Reader s = f;
  o.op = op;
  o.reportAt = reportAt;
  if (!DecodeItem<Form>(s, table, o)) return false;
  Report(o);
  f = s;
  op = o.op;
  reportAt = o.reportAt;
  return true;
}

// A match copied front to back in chunks of kChunk bytes, kLeadChunks of
// them before the first test: the caller has checked that the source lies
// at least kChunk bytes behind and that the output has room for
// len + kChunk * kLeadChunks bytes.
template <size_t kChunk, unsigned kLeadChunks = 1>
__attribute__((always_inline)) inline uint8_t* CopyChunks(uint8_t* op, const uint8_t* src,
                                                          size_t len) {
  uint8_t* const e = op + len;
  for (unsigned i = 0; i < kLeadChunks; ++i) std::memcpy(op + kChunk * i, src + kChunk * i, kChunk);
  for (op += kChunk * kLeadChunks, src += kChunk * kLeadChunks; op < e;
       op += kChunk, src += kChunk)
    std::memcpy(op, src, kChunk);
  return e;
}

// Decodes the rest of the block from the reader's position, an item at a
// time, and sends the final report: kOk, or kDamaged for a stream that
// does not end exactly at the output's end within its own bytes.
template <class Form>
LWC_CHECKED_PATH uint32_t FinishChecked(typename Form::Reader r, const uint8_t* table,
                                        const uint8_t* streamEnd, Output& o) {
  static_assert(ReadBudget<typename Form::Reader>(kItemRefills<Form>) <= kLookahead,
                "an item on the checked path reads within the lookahead");
  while (o.op < o.end && static_cast<size_t>(streamEnd - r.p) >= kLookahead) {
    if (!DecodeItem<Form>(r, table, o)) return kDamaged;
    Report(o);
  }
  if (o.op < o.end) {
    // The last bytes of the stream: continue from a zero-padded copy, so
    // that wide loads stay inside memory of our own, and check after each
    // item that it ended within the stream.
    // An item starts at most 8 bytes past the stream's end (the bits its
    // buffer holds) and reads ReadBudget(kItemRefills) from there.
    uint8_t tail[kLookahead + 8 + ReadBudget<typename Form::Reader>(kItemRefills<Form>)] = {};
    size_t left = static_cast<size_t>(streamEnd - r.p);
    std::memcpy(tail, r.p, left);
    r.p = tail;
    // Bits taken since the copy began; negative while the bit buffer still
    // holds bits loaded from before it.
    const ptrdiff_t limitBits = static_cast<ptrdiff_t>(left) * 8;
    while (o.op < o.end) {
      if (!DecodeItem<Form>(r, table, o)) return kDamaged;
      ptrdiff_t usedBits = (r.p - tail) * 8 - static_cast<ptrdiff_t>(r.cnt);
      if (usedBits > limitBits) return kDamaged;
      Report(o);
    }
  }
  if (o.progress) o.progress(o.context);
  return kOk;
}

}  // namespace checked
}  // namespace lwc
