// Messages that say what the packager has in hand: a manifest saved as
// UTF-16, a look-alike that code page 932 lacks with the one it holds, a
// symbolic link to nothing, and counts of one in the singular.
//
// Manifest texts are u8"" literals (UTF-8, as a manifest file holds them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfxpack_test_util.h"
#include "support/pe_stub_fixture.h"
#include "tools/sfxpack/manifest/manifest.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::Outcome;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

// Returns the messages alone and drops the parser's result. No file entry is added to the text, so
// a case that should parse without errors must bring its own.
Diagnostics Parse(const ScratchDir& dir, const std::string& toml) {
  WriteFile(dir / "a.txt", "a");
  PackagePlan plan;
  Diagnostics d;
  ParseManifest(toml, dir.path(), "m.toml", &plan, &d);
  return d;
}

TEST(Messages, AUtf16ManifestIsNamedAsSuch) {
  const std::string ascii = "title = \"t\"\n";
  // The length is given for the two byte order marks. "bare" gets no mark, so the parser must
  // recognise UTF-16 without one.
  std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2), bare;
  // Turns each ASCII character into two bytes: 't' becomes 74 00 in little-endian order and 00 74
  // in big-endian. "bare" is little-endian.
  for (char c : ascii) le += {c, '\0'}, be += {'\0', c}, bare += {c, '\0'};
  for (const std::string& text : {le, be, bare}) {
    ScratchDir dir;
    const Diagnostics d = Parse(dir, text);
    // One message for the whole file, without a line number, instead of a syntax error for its
    // zero bytes.
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0],
              "m.toml: syntax: the manifest is UTF-16 (what Notepad calls \"Unicode\"); a manifest "
              "is UTF-8: save it as UTF-8");
  }
  // Shift-JIS keeps its own advice.
  ScratchDir dir;
  // These bytes are not valid UTF-8 either, but the advice must name the encoding that was really
  // used.
  const Diagnostics sjis = Parse(dir, "title = \"\x83\x65\"\n[[file]]\nsource = \"a.txt\"\n");
  ASSERT_EQ(sjis.errors.size(), 1u);
  EXPECT_THAT(sjis.errors[0], HasSubstr("save it as UTF-8, not as Shift-JIS"));
}

// Each look-alike is refused with the form code page 932 holds, and that
// form is taken.
TEST(Messages, ALookAlikeIsRefusedNamingTheFormCodePage932Holds) {
  const struct {
    const char* refused;
    const char* code;
    const char* held;
    const char* heldCode;
  } cases[] = {
      {u8"〜", "U+301C", u8"～", "U+FF5E"}, {u8"‖", "U+2016", u8"∥", "U+2225"},
      {u8"−", "U+2212", u8"－", "U+FF0D"}, {u8"—", "U+2014", u8"―", "U+2015"},
      {u8"¢", "U+00A2", u8"￠", "U+FFE0"},  {u8"£", "U+00A3", u8"￡", "U+FFE1"},
      {u8"¬", "U+00AC", u8"￢", "U+FFE2"},  {u8"¥", "U+00A5", u8"￥", "U+FFE5"},
  };
  // Starts with a line break to end the title's line, and stands last so that the title stays a
  // top-level key.
  const std::string files = "\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ScratchDir dir;
    const Diagnostics refused =
        Parse(dir, std::string("title = \"1") + c.refused + "2\"" + files);
    ASSERT_EQ(refused.errors.size(), 1u);
    // The whole message is compared, so both code points and both characters must be in their
    // places.
    EXPECT_EQ(refused.errors[0], std::string("m.toml:1: title: contains the character ") +
                                     c.code + " '" + c.refused +
                                     "', which code page 932 cannot hold; write '" + c.held +
                                     "' (" + c.heldCode +
                                     "), the look-alike that code page 932 holds");
    // Following the advice must work: the suggested character is accepted in the same position.
    EXPECT_TRUE(Parse(dir, std::string("title = \"1") + c.held + "2\"" + files).errors.empty());
  }
  // In a path too.
  ScratchDir dir;
  // Paths go through the same check as texts, so they get the same advice.
  const Diagnostics path =
      Parse(dir, std::string(u8"[[file]]\nsource = \"a.txt\"\npath = \"a〜b.txt\"\n"));
  ASSERT_EQ(path.errors.size(), 1u);
  EXPECT_THAT(path.errors[0], HasSubstr(u8"write '～' (U+FF5E)"));
}

TEST(Messages, ASymbolicLinkToNothingIsNamedAsSuch) {
  ScratchDir dir;
  WriteFile(dir / "p/a.txt", "a");
  // A link's target is relative to the folder the link lies in, so the two links need different
  // texts for the same absent file. Creating a link does not require its target to exist.
  fs::create_symlink("gone.txt", dir / "p/old.txt");
  fs::create_symlink("p/gone.txt", dir / "dangling.txt");
  WriteFile(dir / "folder.toml", "[files]\nfolder = \"p\"\n");
  WriteFile(dir / "list.toml", "[[file]]\nsource = \"dangling.txt\"\npath = \"a.txt\"\n");
  // Found while listing a folder, the broken link is left out with a warning and the exit code
  // stays 0; "a.txt" keeps the package from being empty.
  const Outcome folder = Sfxpack({"list", (dir / "folder.toml").string()});
  EXPECT_EQ(folder.code, 0);
  EXPECT_EQ(folder.err, "sfxpack: warning: " + (dir / "folder.toml").string() +
                            ":2: [files] folder: 'old.txt' is a symbolic link to 'gone.txt', "
                            "which does not exist, and is left out\n");
  // Named as a source, the same kind of link is an error with exit code 1, as the file was asked
  // for explicitly.
  const Outcome list = Sfxpack({"list", (dir / "list.toml").string()});
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(list.err, "sfxpack: error: " + (dir / "list.toml").string() +
                          ":2: [[file]] #1: source 'dangling.txt' is a symbolic link to "
                          "'p/gone.txt', which does not exist\n");
}

TEST(Messages, ACountOfOneIsSingular) {
  ScratchDir dir;
  WriteFile(dir / "p/a.txt", "a");
  WriteFile(dir / "m.toml", "[files]\nfolder = \"p\"\n");
  // The build needs an installer program to put the package into; this one is made up by the test
  // fixture.
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const std::string m = (dir / "m.toml").string(), setup = (dir / "setup.exe").string();
  // The manifest sets no level, so the listing shows the default, "best".
  EXPECT_THAT(Sfxpack({"list", m}).out, HasSubstr(m + ": 1 file, level best"));
  // Must run before the verify step below, which reads the setup file written here.
  const Outcome built = Sfxpack({"build", m, "-o", setup, "--stub", (dir / "stub.exe").string()});
  // The file holds a single byte and is stored as it is, hence 0 compressed although compression
  // is on by default.
  EXPECT_THAT(built.out, HasSubstr("built " + setup + ": 1 entry (0 compressed), 1 bytes"));
  EXPECT_THAT(built.out, HasSubstr("one second after each of 1 entry;"));
  EXPECT_THAT(Sfxpack({"verify", setup}).out, HasSubstr(setup + ": ok, 1 entry, 1 bytes"));
}

}  // namespace
}  // namespace sfxpack
