// How Windows compares names in code page 932: the ANSI calls turn a name
// into Unicode, and NTFS and FAT then compare it without case. So two
// spellings name one file when they differ only by
//   - the case of ASCII letters, full-width Latin letters (Ａ/ａ), Greek and
//     Cyrillic letters, and the small Roman numerals (ⅰ-ⅹ against Ⅰ-Ⅹ);
//   - codes that code page 932 holds twice for one character (the NEC and
//     the IBM extensions, and a few NEC symbols that repeat JIS ones).
// FoldChar gives one spelling for all of them. It is only ever compared,
// never written to a disk: the folded code of a duplicate is the one the
// code page's encoder gives, which need not be the one the package holds.
#pragma once

#include <cstdint>

namespace pathtext {

// The folded double-byte character lead << 8 | trail (a code that is no
// character of the code page folds to itself).
uint16_t FoldDoubleByte(uint16_t code);

// The folded single-byte character: ASCII letters in upper case.
inline char FoldLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace pathtext
