// The code page 932 text rules: case folding and path comparison never
// touch the second byte of a double-byte character, and a separator is
// only ever a character of its own.
#include <gtest/gtest.h>

#include <string>

#include "text/path_text.h"

namespace {

// "\x83\x61" and "\x83\x41" are two different katakana whose second bytes
// are the letters 'a' and 'A'; "\x95\x5C" is a kanji whose second byte is
// a backslash.
struct FoldCase {
  const char* text;
  const char* folded;
};

TEST(TextRules, FoldCaseUpperCasesOnlySingleByteLetters) {
  const FoldCase cases[] = {
      {"setup.exe", "SETUP.EXE"},
      {"Data\\sub/File.Txt", "DATA\\SUB/FILE.TXT"},
      {"\x83\x61" "a", "\x83\x61" "A"},         // the second byte stays 'a'
      {"a\x83\x61z", "A\x83\x61Z"},
      {"\x95\x5C" "b", "\x95\x5C" "B"},
      {"\xB1" "a", "\xB1" "A"},                 // half-width kana is single-byte
      {"x\x83", "X\x83"},                       // a lead byte at the end
      {"", ""},
  };
  for (const FoldCase& c : cases) {
    EXPECT_EQ(pathtext::FoldCase(c.text), c.folded) << c.text;
  }
}

struct Comparison {
  const char* a;
  const char* b;
  bool same;
};

TEST(TextRules, SamePathFoldsLettersButNotSecondBytes) {
  const Comparison cases[] = {
      {"C:\\Host\\a.txt", "c:\\HOST\\A.TXT", true},
      {"C:\\\x83\x61.txt", "C:\\\x83\x61.TXT", true},
      {"C:\\\x83\x61.txt", "C:\\\x83\x41.txt", false},  // different characters
      {"C:\\a", "C:\\ab", false},
      {"C:\\ab", "C:\\a", false},
      {"\x95\x5C", "\x95/", false},
      {"", "", true},
  };
  for (const Comparison& c : cases) {
    EXPECT_EQ(pathtext::SamePath(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(pathtext::FoldCase(c.a) == pathtext::FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(TextRules, ASeparatorIsNeverASecondByte) {
  EXPECT_TRUE(pathtext::EndsWithSeparator("C:\\Host\\"));
  EXPECT_TRUE(pathtext::EndsWithSeparator("C:/Host/"));
  EXPECT_FALSE(pathtext::EndsWithSeparator("C:\\\x95\x5C"));
  EXPECT_FALSE(pathtext::EndsWithSeparator("C:\\Host"));
  EXPECT_FALSE(pathtext::EndsWithSeparator(""));
  EXPECT_TRUE(pathtext::EndsWithBackslash("\x95\x5C\\"));
  EXPECT_FALSE(pathtext::EndsWithBackslash("a/"));
}

}  // namespace
