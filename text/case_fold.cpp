#include "text/case_fold.h"

namespace pathtext {

namespace {

// The double-byte codes numbered in order, 188 to a lead byte (trail bytes
// 0x40-0x7E and 0x80-0xFC), so that a run of characters that crosses the
// gap at 0x7F or a lead byte is one row of the table below.
constexpr int kTrailsPerLead = 188;

int CodeIndex(uint16_t code) {
  const int lead = code >> 8, trail = code & 0xFF;
  const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return row * kTrailsPerLead + trail - 0x40 - (trail > 0x7F ? 1 : 0);
}

uint16_t IndexCode(int index) {
  const int row = index / kTrailsPerLead, column = index % kTrailsPerLead;
  const int lead = row < 31 ? 0x81 + row : 0xE0 + row - 31;
  const int trail = 0x40 + column + (column >= 0x3F ? 1 : 0);
  return static_cast<uint16_t>(lead << 8 | trail);
}

bool IsDoubleByteCode(uint16_t code) {
  const int lead = code >> 8, trail = code & 0xFF;
  return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && trail >= 0x40 &&
         trail <= 0xFC && trail != 0x7F;
}

// Runs of characters that fold onto others: `count` characters from `from`
// on fold onto as many from `to` on, counted as CodeIndex numbers them (a
// run may cross the gap at trail byte 0x7F or a lead byte). The folded code
// of a duplicate is the one the code page's encoder gives for it. Checked
// against the code page's own mapping, every character, by
// tests/text/case_fold_test.cpp.
struct FoldRun {
  uint16_t from, count, to;
};
constexpr FoldRun kRuns[] = {
    {0x8281, 26, 0x8260},   // ａ-ｚ -> Ａ-Ｚ
    {0x83BF, 24, 0x839F},   // α-ω -> Α-Ω
    {0x8470, 33, 0x8440},   // а-я -> А-Я
    {0x8790, 1, 0x81E0},    // NEC's ≒ ≡ ∫ √ ⊥ ∠ ∵ ∩ ∪ -> the JIS ones
    {0x8791, 1, 0x81DF},
    {0x8792, 1, 0x81E7},
    {0x8795, 1, 0x81E3},
    {0x8796, 1, 0x81DB},
    {0x8797, 1, 0x81DA},
    {0x879A, 1, 0x81E6},
    {0x879B, 1, 0x81BF},
    {0x879C, 1, 0x81BE},
    {0xEEEF, 10, 0x8754},   // ⅰ-ⅹ (NEC-selected IBM) -> Ⅰ-Ⅹ (NEC)
    {0xEEF9, 1, 0x81CA},    // ￢
    {0xFA40, 10, 0x8754},   // ⅰ-ⅹ (IBM) -> Ⅰ-Ⅹ (NEC)
    {0xFA4A, 10, 0x8754},   // Ⅰ-Ⅹ (IBM)
    {0xFA54, 1, 0x81CA},    // ￢
    {0xFA55, 3, 0xEEFA},    // ￤ ＇ ＂ (IBM) -> NEC-selected IBM
    {0xFA58, 1, 0x878A},    // ㈱ -> NEC
    {0xFA59, 1, 0x8782},    // №
    {0xFA5A, 1, 0x8784},    // ℡
    {0xFA5B, 1, 0x81E6},    // ∵ -> JIS
    {0xFA5C, 360, 0xED40},  // the IBM kanji -> NEC-selected IBM
};

}  // namespace

uint16_t FoldDoubleByte(uint16_t code) {
  if (!IsDoubleByteCode(code)) return code;
  // Most characters (kana, the JIS kanji) lie outside every run.
  if (code < 0x8281 || (code > 0x8491 && code < 0x8790) || (code > 0x879C && code < 0xEEEF)) {
    return code;
  }
  const int index = CodeIndex(code);
  for (const FoldRun& run : kRuns) {
    const int first = CodeIndex(run.from);
    if (index >= first && index < first + run.count) {
      return IndexCode(CodeIndex(run.to) + index - first);
    }
  }
  return code;
}

}  // namespace pathtext
