// The dialog's texts as its static controls draw them: the word wrap, the
// font's metrics, the dialog's size, and the warnings and errors a manifest
// gets for them. The wrap cases are those that e2e/layout_check.py measures
// in the real dialog under Wine. Texts are written as u8"" literals.
#include "tools/sfxpack/dialog/dialog_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"
#include "tools/sfxpack/dialog/dialog_font.h"
#include "tools/sfxpack/manifest/manifest.h"
#include "tools/sfxpack/text/text_cp932.h"
#include "tools/sfxpack/dialog/text_wrap.h"

namespace sfxpack {
namespace {

using sfxpack_test::ScopedDialogFont;
using sfxpack_test::ScratchDir;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The wrapper and the fonts work on CP932 bytes, while the texts here are UTF-8 literals. A failed
// conversion is reported with its text through EXPECT_TRUE, but the test goes on with whatever the
// conversion left in the result.
std::string Cp932(const std::string& utf8) {
  std::string out;
  ConversionFailure failure;
  EXPECT_TRUE(Utf8ToCp932(utf8, &out, &failure)) << utf8;
  return out;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The class widths at the dialog's em (16 pixels): the boxes hold 480.
std::vector<std::string> Wrapped(const std::string& utf8) {
  // At an em of 16 pixels a single-byte character is 8 wide and a double-byte one 16, so a line
  // holds exactly 60 or 30 of them. The tab stops of 64 pixels are eight single-byte characters
  // apart.
  const auto font = ClassWidthFont(16, "test");
  WrapStyle style;
  style.boxWidth = 480;
  style.tabWidth = 64;
  std::vector<std::string> lines;
  // The lines go back to UTF-8 so that they compare with the literals of the cases and a failure
  // is readable.
  for (const WrappedLine& l :
       WrapText(Cp932(utf8), style, [&](const std::string& ch) { return font->Width(ch); }))
    lines.push_back(Cp932ToUtf8(l.text));
  return lines;
}

TEST(DialogTextWrap, BreaksAsTheStaticControlDraws) {
  const std::string word7 = "abcdefg";
  // An eighth word would need a blank and seven letters more: 63 characters or 504 pixels, over
  // the 480 of the box. Fourteen words therefore give this line twice, and the blank at the break
  // belongs to neither line.
  const std::string line7 = Repeat(word7 + " ", 6) + word7;  // 55 characters, 440 pixels
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // Most cases sit right at the edge of 480 pixels. 60 letters fill it and 61 make 488. After 28
  // double-byte characters (448 pixels) only 32 are left, so the 64-pixel word moves down whole.
  // In the tab case 55 letters end at 440, the tab goes on to 448 and five letters reach 488, yet
  // the line stays whole because a tab is no place to break. In the '&' case the markers vanish
  // from the lines, and "&&" leaves one '&'.
  const Case cases[] = {
      {"words break at blanks", Repeat(word7 + " ", 13) + word7, {line7, line7}},
      {"a full line of single-byte characters", std::string(60, 'a'), {std::string(60, 'a')}},
      {"a full line of double-byte characters", Repeat(u8"あ", 30), {Repeat(u8"あ", 30)}},
      {"double-byte characters break anywhere", Repeat(u8"あ", 31), {Repeat(u8"あ", 30), u8"あ"}},
      {"half-width katakana break anywhere", Repeat(u8"ｶ", 61), {Repeat(u8"ｶ", 60), u8"ｶ"}},
      {"a word wider than the box is not broken", std::string(61, 'a'), {std::string(61, 'a')}},
      {"nor before a wide character after the edge",
       std::string(65, 'z') + u8"漢字",
       {std::string(65, 'z') + u8"漢字"}},
      {"a wide word moves to its own line",
       "x " + std::string(70, 'y'),
       {"x", std::string(70, 'y')}},
      {"the line after a wide word", std::string(100, 'b') + " cd", {std::string(100, 'b'), "cd"}},
      {"a word after double-byte characters",
       Repeat(u8"い", 28) + "abcdefgh ijk",
       {Repeat(u8"い", 28), "abcdefgh ijk"}},
      {"line breaks, empty lines, a last line break", "1\n\n2\n", {"1", "", "2"}},
      {"a wide word before a line break leaves an empty line",
       std::string(70, 'y') + "\nz",
       {std::string(70, 'y'), "", "z"}},
      {"also when blanks stand between",
       "a " + std::string(61, 'b') + " \nc",
       {"a", std::string(61, 'b'), "", "c"}},
      {"a first blank is a place to break", " " + std::string(70, 'q'), {"", std::string(70, 'q')}},
      {"second bytes 0x5C stay with their characters",
       Repeat(u8"表", 29) + u8" 噂申",
       {Repeat(u8"表", 29), u8"噂申"}},
      {"'&' marks the next character", Repeat("&a", 62) + " A&&B", {std::string(62, 'a'), "A&B"}},
      {"a tab is no place to break",
       std::string(55, 'a') + "\t" + std::string(5, 'b'),
       {std::string(55, 'a') + "\t" + std::string(5, 'b')}},
      {"an empty text draws nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Wrapped(c.text), ElementsAreArray(c.lines));
  }
}

TEST(DialogFontFile, IpaMinchoThroughFreeType) {
  const char* path = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
  // The test needs both FreeType support in the build and this font at this path; a machine
  // lacking either skips it instead of failing.
  if (!kHaveFreeType || !std::filesystem::exists(path))
    GTEST_SKIP() << "no FreeType or no IPA Mincho here";
  const auto font = FreeTypeFont(path, 16);
  ASSERT_NE(font, nullptr);
  // The widths agree with those of the class-width font that the other tests use: 8 pixels for
  // single-byte characters, half-width katakana included, and 16 for double-byte ones.
  EXPECT_EQ(font->Width("a"), 8);
  EXPECT_EQ(font->Width(Cp932(u8"あ")), 16);
  EXPECT_EQ(font->Width(Cp932(u8"ｶ")), 8);
  EXPECT_EQ(font->Width(Cp932(u8"表")), 16);
  // What Wine's dialog shows in this font: 18-pixel lines, base units 8 x 18.
  EXPECT_EQ(font->lineHeight, 18);
  EXPECT_EQ(font->BaseUnitX(), 8);
  EXPECT_THAT(font->Source(), HasSubstr("FreeType"));
  // An existing file that is no font gives a null pointer, so callers have to check the result
  // before using it.
  EXPECT_EQ(FreeTypeFont(SFXPACK_DEMO_DIR "/manifest.toml", 16), nullptr);
}

// The face sfxpack.exe asks GDI for is the one both dialog resources name.
TEST(DialogFontFile, TheFaceIsTheOneTheDialogResourcesName) {
  std::ifstream rc(SFXPACK_DEMO_DIR "/../resources/installer.rc");
  ASSERT_TRUE(rc);
  std::string line;
  int fonts = 0;
  while (std::getline(rc, line)) {
    // Only lines with FONT in their first column count; an indented one would be passed over and
    // show up as a wrong count below.
    if (line.rfind("FONT ", 0) != 0) continue;
    ++fonts;
    // The whole line is compared byte for byte, so the constant for the face must have the same
    // encoding as the resource script, and nothing may follow the closing quote.
    EXPECT_EQ(line, "FONT " + std::to_string(kDialogFontPoints) + ", \"" + kDialogFontFace + "\"");
  }
  // Without this count the test would pass on a script in which the loop finds no FONT line at
  // all.
  EXPECT_EQ(fonts, 2);
}

TEST(DialogTextLayout, TheDialogsSizeAsTheRealDialogHasIt) {
  // IPA Mincho's metrics; the sizes are those the real dialog had under Wine.
  auto font = ClassWidthFont(16, "test");
  // This has to come before the layout, whose heights depend on it; the class-width font has
  // 16-pixel lines by itself.
  font->lineHeight = 18;
  struct Case {
    std::string title, description;
    int height;
  };
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + (i < 20 ? "\r\n" : "");
  const Case cases[] = {
      {Cp932(u8"短い題"), Cp932(u8"一行だけ"), 200},
      {"1\r\n2\r\n3", "1\r\n2\r\n3\r\n4\r\n5\r\n6", 330},
      {"1\r\n2\r\n3\r\n4\r\n5", Cp932(u8"説明"), 280},
      {"t", twenty, 542},
  };
  for (const Case& c : cases) {
    package::HeaderTexts texts;
    texts.title = c.title;
    texts.description = c.description;
    const DialogTextLayout layout = LayOutDialogText(texts, *font);
    EXPECT_EQ(layout.windowWidth, 506);
    EXPECT_EQ(layout.windowHeight, c.height) << c.title;
    EXPECT_EQ(layout.boxWidth, 480);
  }
}

TEST(DialogTextLayout, TheTemplateIsTheOneTheInstallerHas) {
  std::ifstream rc(std::filesystem::path(SFXPACK_DEMO_DIR) / ".." / "resources" / "installer.rc");
  std::stringstream text;
  text << rc.rdbuf();
  const std::string s = text.str();
  // Cutting out dialog 102 keeps the patterns below from matching in dialog 130, which has to come
  // after it in the script. If 102 is not found, as when the script could not be read, substr
  // throws and the test fails.
  const std::string dialog =
      s.substr(s.find("102 DIALOG"), s.find("130 DIALOG") - s.find("102 DIALOG"));
  const auto has = [&dialog](const std::string& pattern) {
    return std::regex_search(dialog, std::regex(pattern));
  };
  // The line break at the end of the pattern closes the last number; without it a height of 16
  // would also match 160.
  EXPECT_TRUE(has("102 DIALOG 0, 0, " + std::to_string(kMainDialogWidthUnits) + ", " +
                  std::to_string(kMainDialogHeightUnits) + "\n"));
  EXPECT_TRUE(has(u8"FONT " + std::to_string(kDialogFontPoints) + u8", \"ＭＳ 明朝\""));
  EXPECT_TRUE(has("DS_MODALFRAME"));
  EXPECT_FALSE(has("WS_CAPTION"));
  // The [^\n]* parts keep the match within one control's line, so the id, the style and the
  // position must all belong to the same control.
  EXPECT_TRUE(has("1006, \"Static\", [^\n]*SS_SUNKEN[^\n]*, 5, 5, " +
                  std::to_string(kTextBoxWidthUnits) + ", " + std::to_string(kTitleBoxHeightUnits) +
                  "\n"));
  EXPECT_TRUE(has("1011, \"Static\", [^\n]*SS_SUNKEN[^\n]*, 5, 35, " +
                  std::to_string(kTextBoxWidthUnits) + ", " +
                  std::to_string(kDescriptionBoxHeightUnits) + "\n"));
  // A static control without SS_NOPREFIX takes '&' as the mark of the next character, which is
  // what the wrap cases with '&' rely on.
  EXPECT_FALSE(has("SS_NOPREFIX"));
}

// What one run of ParseManifest gave: its result and its messages, each list in the order in which
// they were reported.
struct Parsed {
  bool ok = false;
  std::vector<std::string> warnings, errors;
};

// A manifest of a title (line 1) and a description (line 2), read in the
// character classes' widths (16-pixel lines: the dialog is 162 + 16 pixels
// a description line high for a one-line title).
Parsed ParseTexts(const std::string& title, const std::string& description) {
  // The font has to be in place before ParseManifest measures the texts, and stay until it
  // returns.
  ScopedDialogFont classWidths;
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  // The texts go into TOML basic strings unescaped, so a caller must write a line break as
  // backslash and n. A real line break, a quote or a lone backslash would spoil the manifest or
  // shift the line numbers that the messages name.
  const std::string toml = "title = \"" + title + "\"\ndescription = \"" + description +
                           "\"\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n";
  PackagePlan plan;
  Diagnostics d;
  Parsed p;
  p.ok = ParseManifest(toml, dir.path(), "m.toml", &plan, &d);
  p.warnings = d.warnings;
  p.errors = d.errors;
  return p;
}

// The lines are joined by the two characters backslash and n, which TOML turns into a line break:
// Lines(3) is 1\n2\n3, with none after the last.
std::string Lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + (i < n ? "\\n" : "");
  return out;
}

TEST(DialogTextMessages, EachWithItsLineAndExactText) {
  // The dialog counts 359 bytes at 60 a line as 6 lines, but words wrap seven to a line: six full
  // lines and a seventh with the last three words. This is how a line gets cut off.
  const std::string words = Repeat("abcdefg ", 44) + "abcdefg";  // the 359 bytes of 45 words
  struct Case {
    const char* name;
    std::string title, description;
    bool ok;
    std::vector<std::string> warnings, errors;
  };
  // With 16-pixel lines, 19 description lines make the dialog 162 + 19 * 16 = 466 pixels high and
  // 20 make it 482, the first height over 480. 27 lines give 594, still a warning; 28 give 610, an
  // error that takes the warning's place. In the last case 19 further title lines add 18 pixels
  // each to 258, exactly 600, which is still allowed.
  const Case cases[] = {
      {"fits",
       u8"短い題",
       Lines(19),
       true,
       {"m.toml:2: description: needs 19 lines; the main dialog is made for 6 and will grow"},
       {}},
      {"wrapped into a seventh line the box cuts off",
       "t",
       words,
       true,
       {"m.toml:2: description: line 1 is wider than the box (480 pixels) and is wrapped into "
        "7 lines",
        "m.toml:2: description: the dialog draws 7 lines but makes the box for 6 (it counts 60 "
        "bytes a line): line 7 cut off"},
       {}},
      {"a word wider than the box",
       std::string(61, 'a'),
       "d",
       true,
       {"m.toml:1: title: line 1 holds a word 488 pixels wide, wider than the box (480): the "
        "dialog does not break it and cuts it off at the edge"},
       {}},
      {"taller than 480 pixels",
       "t",
       Lines(20),
       true,
       {"m.toml:2: description: needs 20 lines; the main dialog is made for 6 and will grow",
        "m.toml:2: description: the main dialog is 482 pixels high: taller than a 640 x 480 "
        "screen, where its buttons are off the screen"},
       {}},
      {"still at most 600 pixels",
       "t",
       Lines(27),
       true,
       {"m.toml:2: description: needs 27 lines; the main dialog is made for 6 and will grow",
        "m.toml:2: description: the main dialog is 594 pixels high: taller than a 640 x 480 "
        "screen, where its buttons are off the screen"},
       {}},
      {"taller than 600 pixels",
       "t",
       Lines(28),
       false,
       {"m.toml:2: description: needs 28 lines; the main dialog is made for 6 and will grow"},
       {u8"m.toml:2: description: the main dialog is 610 pixels high: on an 800 x 600 screen "
        u8"its buttons 解凍 and 中止 are off the screen (make the text shorter)"}},
      {"the title that grows it",
       Lines(10) + "\\n" + Lines(10),
       Lines(6),
       true,
       {"m.toml:1: title: needs 20 lines; the dialogs are made for 3 and will grow",
        "m.toml:1: title: the main dialog is 600 pixels high: taller than a 640 x 480 "
        "screen, where its buttons are off the screen"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = ParseTexts(c.title, c.description);
    EXPECT_EQ(p.ok, c.ok);
    // The lists must match in number, order and wording, so one message too many also fails a
    // case.
    EXPECT_THAT(p.warnings, ElementsAreArray(c.warnings));
    EXPECT_THAT(p.errors, ElementsAreArray(c.errors));
  }
}

TEST(DialogTextList, AManifestsTextsAsTheDialogDrawsThem) {
  ScopedDialogFont classWidths;
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "m.toml", "title = \"" + std::string(61, 'a') + "\"\ndescription = \"" +
                                Repeat("abcdefg ", 44) + "abcdefg" +
                                "\"\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n");
  const auto run = sfxpack_test::Sfxpack({"list", (dir / "m.toml").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string line7 = "abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg abcdefg";
  // The title's box is made for 2 lines because 61 bytes at 60 a line count as two, though the
  // unbroken word is drawn as one. In the list, '|' stands before a line that is drawn and 'x'
  // before one that is cut off.
  EXPECT_THAT(run.out, HasSubstr("\ntitle: 1 line in a box for 2\n  | " + std::string(61, 'a') +
                                 "\ndescription: 7 lines in a box for 6, line 7 cut off\n  | " +
                                 line7 + "\n"));
  // Matching the two lines together shows that the cut begins right after the last full line.
  EXPECT_THAT(run.out, HasSubstr("\n  | " + line7 + "\n  x abcdefg abcdefg abcdefg\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("  x " + line7)));

  // An installer built from it shows the same, and warns of it by its name.
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const auto build = sfxpack_test::Sfxpack({"build", (dir / "m.toml").string(), "-o",
                                            (dir / "setup.exe").string(), "--stub",
                                            (dir / "stub.exe").string()});
  // A failed build leaves nothing for the next step to list, so the test stops here and shows the
  // error output.
  ASSERT_EQ(build.code, 0) << build.err;
  const auto list = sfxpack_test::Sfxpack({"list", (dir / "setup.exe").string()});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("\n  | " + line7 + "\n  x abcdefg abcdefg abcdefg\n"));
  // For an installer the path stands where a manifest's message has its name and line number.
  EXPECT_THAT(list.err, HasSubstr("sfxpack: warning: " + (dir / "setup.exe").string() +
                                  ": description: the dialog draws 7 lines but makes the box "
                                  "for 6 (it counts 60 bytes a line): line 7 cut off\n"));
}

}  // namespace
}  // namespace sfxpack
