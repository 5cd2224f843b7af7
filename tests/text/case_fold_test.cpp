// Names compared as Windows compares them: the folding rule against the
// code page's own mapping (Python's cp932 codec and str.upper, every
// character), and the search for two paths of one install that would be
// one file, or a file and a folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/case_fold.h"
#include "text/path_clash.h"
#include "text/path_text.h"

namespace {

TEST(CaseFold, EveryCharacterFoldsAsTheCodePageMapsIt) {
  const std::string command =
      "python3 " PROJECT_SOURCE_DIR "/tests/text/cp932_fold_reference.py";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  unsigned code = 0, folded = 0;
  int characters = 0, changed = 0, doubleByte = 0;
  while (std::fscanf(pipe, "%x %x", &code, &folded) == 2) {
    ++characters;
    if (code != folded) ++changed;
    if (code > 0xFF) {
      ++doubleByte;
      EXPECT_EQ(folded, pathtext::FoldDoubleByte(static_cast<uint16_t>(code))) << std::hex << code;
    } else {
      EXPECT_EQ(folded, static_cast<unsigned char>(pathtext::FoldLetter(static_cast<char>(code))))
          << std::hex << code;
    }
  }
  EXPECT_EQ(0, pclose(pipe));
  // The reference covers the whole code page, and the code page does fold.
  EXPECT_GT(doubleByte, 7000);
  EXPECT_GT(changed, 500);
  EXPECT_GT(characters, doubleByte);
}

TEST(CaseFold, CodesOutsideTheCodePageStayAsTheyAre) {
  for (unsigned code : {0x817Fu, 0x8280u, 0xFCFDu, 0xFD40u, 0x8240u}) {
    EXPECT_EQ(code, pathtext::FoldDoubleByte(static_cast<uint16_t>(code))) << std::hex << code;
  }
}

TEST(CaseFold, SamePathFoldsEveryCharacterButNeverASecondByteAlone) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"\x83\x66\x81\x5B\x83\x5E\\\x82\x81.txt", "\x83\x66\x81\x5B\x83\x5E\\\x82\x60.TXT", true},  // ａ/Ａ
      {"\x83\xBF", "\x83\x9F", true},          // α/Α
      {"\x84\x80", "\x84\x4F", true},          // о/О, across the gap at 0x7F
      {"\xFA\x40", "\x87\x54", true},          // ⅰ (IBM) / Ⅰ (NEC)
      {"\xEE\xEF", "\xFA\x4A", true},          // ⅰ (NEC-selected) / Ⅰ (IBM)
      {"\xFA\x5C", "\xED\x40", true},          // one kanji, IBM and NEC-selected codes
      {"\x87\x9A", "\x81\xE6", true},          // ∵ (NEC) / ∵ (JIS)
      {"\x82\x81", "a", false},                // full-width is not ASCII
      {"\x82\x81", "\x82\x82", false},
      {"\x83\x61", "\x83\x41", false},         // katakana whose second bytes are letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.same, pathtext::SamePath(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.same, pathtext::FoldCase(c.a) == pathtext::FoldCase(c.b)) << c.a << " / " << c.b;
  }
}

const char* PathOf(const void* context, uint32_t index) {
  const auto& paths = *static_cast<const std::vector<const char*>*>(context);
  return paths[index];
}

TEST(PathClash, FindsTwoPathsThatWouldBeOneFileOrAFileAndAFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> paths;  // null: an entry that writes nothing
    bool clash;
    uint32_t first, second;
  };
  const Case cases[] = {
      {"distinct", {"a.txt", "b.txt", "sub\\a.txt", "sub2/a.txt"}, false, 0, 0},
      {"ASCII case", {"x", "Data\\A.txt", "y", "data/a.TXT"}, true, 1, 3},
      {"full-width case", {"\x83\x66\\\x82\x81.txt", "\x83\x66\\\x82\x60.txt"}, true, 0, 1},
      {"duplicate codes", {"\xFA\x5C.dat", "z", "\xED\x40.dat"}, true, 0, 2},
      {"a file and a folder", {"a", "b", "a\\b.txt"}, true, 0, 2},
      {"a folder of another case", {"maps/n.txt", "Maps"}, true, 0, 1},
      {"a name that only begins like a folder", {"a", "a b\\c", "ab", "a.txt", "a-b"}, false, 0, 0},
      {"a folder among many", {"a", "a b", "a!", "a\\x", "a b\\c"}, true, 0, 3},
      {"a file and a folder, one of them writing nothing", {"a", nullptr, "b"}, false, 0, 0},
      {"the same path thrice, one writing nothing", {"a", nullptr, "A"}, true, 0, 2},
      {"a second byte of 0x5C is no separator", {"\x83\x5C", "\x83\x5C" "a"}, false, 0, 0},
      {"none", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> order(c.paths.size());
    uint32_t first = 99, second = 99;
    const bool clash = pathtext::FindPathClash(static_cast<uint32_t>(c.paths.size()), PathOf,
                                               &c.paths, order.data(), &first, &second);
    EXPECT_EQ(c.clash, clash);
    if (c.clash) {
      EXPECT_EQ(c.first, first);
      EXPECT_EQ(c.second, second);
    }
  }
}

// Many paths, the clash far apart in table order: the sort brings it
// together.
TEST(PathClash, FindsAClashAmongThousands) {
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) names.push_back("d" + std::to_string(i % 50) + "\\f" + std::to_string(i));
  names.push_back("D7\\F4007");
  std::vector<const char*> paths;
  for (const std::string& n : names) paths.push_back(n.c_str());
  std::vector<uint32_t> order(paths.size());
  uint32_t first = 0, second = 0;
  ASSERT_TRUE(pathtext::FindPathClash(static_cast<uint32_t>(paths.size()), PathOf, &paths,
                                      order.data(), &first, &second));
  EXPECT_EQ(4007u, first);
  EXPECT_EQ(5000u, second);
  paths.pop_back();
  EXPECT_FALSE(pathtext::FindPathClash(static_cast<uint32_t>(paths.size()), PathOf, &paths,
                                       order.data(), &first, &second));
}

}  // namespace
