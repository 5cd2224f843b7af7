// The builder's manifest: texts converted to code page 932 with their
// widths checked, paths checked, files listed in a fixed order.
//
// Manifest texts are written as u8"" literals (UTF-8, as a manifest file
// holds them); expected package bytes as plain literals, which this build
// stores as code page 932.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfxpack_test_util.h"
#include "tools/sfxpack/manifest.h"

namespace sfxpack {
namespace {

using sfxpack_test::ScratchDir;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

struct Parsed {
  bool ok = false;
  PackagePlan plan;
  Diagnostics diagnostics;
  std::string AllErrors() const {
    std::string all;
    for (const auto& e : diagnostics.errors) all += e + "\n";
    return all;
  }
  std::string AllWarnings() const {
    std::string all;
    for (const auto& w : diagnostics.warnings) all += w + "\n";
    return all;
  }
};

// Parses `toml` with one payload file "a.txt" in `dir` unless the text
// names its own files.
Parsed Parse(const ScratchDir& dir, const std::string& toml) {
  WriteFile(dir / "a.txt", "a");
  std::string text = toml;
  if (text.find("[files]") == std::string::npos && text.find("[[file]]") == std::string::npos)
    text += "\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n";
  Parsed p;
  p.ok = ParseManifest(text, dir.path(), "m.toml", &p.plan, &p.diagnostics);
  return p;
}

std::string TomlString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out + "\"";
}

TEST(Manifest, TextsBecomeCodePage932WithCrLfLineBreaks) {
  ScratchDir dir;
  const Parsed p = Parse(dir, u8R"(
title = "デモ\n二行目"
description = "一\r\n二\r三"
program = "Tools\\Viewer.exe"
arguments = "-x ①"
host_product_key = "DemoHost"
maker_key = "DemoMaker"
package_id = "DemoAddon1"
)");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  EXPECT_EQ(p.plan.texts.title, "デモ\r\n二行目");
  EXPECT_EQ(p.plan.texts.description, "一\r\n二\r\n三");
  EXPECT_EQ(p.plan.texts.programText, "Tools\\Viewer.exe");
  EXPECT_EQ(p.plan.texts.argumentText, "-x ①");
  EXPECT_EQ(p.plan.texts.hostProductKey, "DemoHost");
  EXPECT_EQ(p.plan.texts.makerKey, "DemoMaker");
  EXPECT_EQ(p.plan.texts.packageId, "DemoAddon1");
}

TEST(Manifest, AllTextsMayBeLeftOut) {
  ScratchDir dir;
  const Parsed p = Parse(dir, "");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  EXPECT_EQ(p.plan.texts.title, "");
  EXPECT_EQ(p.plan.texts.hostProductKey, "");
  ASSERT_EQ(p.plan.files.size(), 1u);
}

TEST(Manifest, CharacterOutsideCodePage932NamesFieldAndCharacter) {
  struct Case {
    const char* key;
    std::string value;
    const char* codePoint;
  };
  const Case cases[] = {
      {"title", u8"Caf\u00e9", "U+00E9"},
      {"description", u8"smile \U0001F600", "U+1F600"},
      {"program", u8"\u00fcber.exe", "U+00FC"},
      {"arguments", u8"\u00a9", "U+00A9"},
      {"host_product_key", u8"Host\u20ac", "U+20AC"},
      {"maker_key", u8"\u0101", "U+0101"},
      // A yen sign would come out as 0x5C, a backslash: refused, not bent.
      {"package_id", u8"\u00a5100", "U+00A5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ScratchDir dir;
    const Parsed p = Parse(dir, std::string(c.key) + " = " + TomlString(c.value) + "\n");
    EXPECT_FALSE(p.ok);
    ASSERT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
    EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(std::string(c.key) + ": "));
    EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(c.codePoint));
  }
}

TEST(Manifest, WidthsAreCountedInCodePage932BytesWithTheTerminator) {
  struct Case {
    const char* key;
    std::string fits;      // exactly the field's width less one byte
    std::string tooLong;   // one byte more
    const char* limit;
  };
  const std::string kanji10 = u8"一二三四五六七八九十";  // 20 bytes in code page 932
  const Case cases[] = {
      {"title", std::string(181, 'x'), std::string(182, 'x'), "at most 181"},
      // A line break becomes CR LF: two bytes.
      {"description", std::string(359, 'x') + "\n", std::string(360, 'x') + "\n", "at most 361"},
      {"program", std::string(259, 'p'), std::string(260, 'p'), "at most 259"},
      {"arguments", std::string(259, 'a'), std::string(260, 'a'), "at most 259"},
      {"host_product_key", std::string(127, 'h'), std::string(128, 'h'), "at most 127"},
      {"maker_key", kanji10, kanji10 + "x", "at most 20"},
      {"package_id", std::string(20, 'i'), kanji10 + u8"一", "at most 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ScratchDir dir;
    const Parsed good = Parse(dir, std::string(c.key) + " = " + TomlString(c.fits) + "\n");
    EXPECT_TRUE(good.ok) << good.AllErrors();
    const Parsed bad = Parse(dir, std::string(c.key) + " = " + TomlString(c.tooLong) + "\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_THAT(bad.AllErrors(), HasSubstr(std::string(c.key) + ": "));
    EXPECT_THAT(bad.AllErrors(), HasSubstr(c.limit));
  }
}

TEST(Manifest, ControlCharactersAndLineBreaksWhereTheyDoNotBelong) {
  ScratchDir dir;
  EXPECT_FALSE(Parse(dir, "program = \"a\\nb.exe\"\n").ok);
  EXPECT_FALSE(Parse(dir, "maker_key = \"a\\tb\"\n").ok);
  EXPECT_FALSE(Parse(dir, "title = \"a\\u0000b\"\n").ok);
  EXPECT_FALSE(Parse(dir, "title = \"a\\u0007b\"\n").ok);
  EXPECT_TRUE(Parse(dir, "title = \"a\\tb\"\n").ok);
}

TEST(Manifest, WarnsWhenTheTitleOrDescriptionNeedsMoreLines) {
  struct Case {
    std::string toml;
    bool warns;
  };
  const Case cases[] = {
      {"title = \"1\\n2\\n3\"", false},
      {"title = \"1\\n2\\n3\\n4\"", true},
      {"title = \"" + std::string(180, 'x') + "\"", false},  // 60 + 60 + 60
      {"title = \"" + std::string(181, 'x') + "\"", true},   // one more byte opens line 4
      // 60 bytes and then CR LF: the CR opens line 2, the LF line 3.
      {"title = \"" + std::string(60, 'x') + "\\n" + "y\"", false},
      {"title = \"" + std::string(60, 'x') + "\\ny\\nz\"", true},
      {"description = \"1\\n2\\n3\\n4\\n5\\n6\"", false},
      {"description = \"1\\n2\\n3\\n4\\n5\\n6\\n7\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    ScratchDir dir;
    const Parsed p = Parse(dir, c.toml + "\n");
    EXPECT_TRUE(p.ok) << p.AllErrors();
    EXPECT_EQ(!p.diagnostics.warnings.empty(), c.warns) << p.AllWarnings();
  }
  ScratchDir dir;
  EXPECT_THAT(Parse(dir, "title = \"1\\n2\\n3\\n4\"\n").AllWarnings(),
              HasSubstr("title: needs 4 lines"));
}

TEST(Manifest, RefusesPathsThatAreNotPlainRelativePaths) {
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"/etc/passwd", "is absolute"},
      {"\\\\server\\share\\a", "is absolute"},
      {"C:/Windows/a.dll", "carries a drive"},
      {"C:a.txt", "carries a drive"},
      {"data/a:stream", "contains a colon"},
      {"../a.txt", "'..'"},
      {"data/../../a.txt", "'..'"},
      {"data\\..\\a.txt", "'..'"},
      {"./a.txt", "'.'"},
      {"data//a.txt", "empty component"},
      {"data/", "empty component"},
      {"", "is empty"},
      {"a\\u0001b", "control character"},
      {std::string(260, 'n'), "at most 259"},
      // 130 double-byte characters are 260 bytes.
      {[] { std::string s; for (int i = 0; i < 130; ++i) s += u8"あ"; return s; }(), "at most 259"},
      {u8"caf\u00e9.txt", "U+00E9"},
      {"data/what?.txt", "cannot hold"},
      {"a<b", "cannot hold"},
      {"data./a.txt", "ends in a dot or a blank"},
      {"a.txt ", "ends in a dot or a blank"},
      {"con", "device CON"},
      {"data/Nul.txt", "device NUL"},
      {"lpt1 .dat", "device LPT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScratchDir dir;
    // The \\u0001 case is spelled as a TOML escape.
    const std::string quoted = c.path.find("\\u0001") != std::string::npos
                                   ? "\"" + c.path + "\""
                                   : TomlString(c.path);
    const Parsed p = Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = " + quoted + "\n");
    EXPECT_FALSE(p.ok);
    EXPECT_THAT(p.AllErrors(), HasSubstr("path"));
    EXPECT_THAT(p.AllErrors(), HasSubstr(c.why));
  }
}

TEST(Manifest, PathsUseBackslashesAndMayFill259Bytes) {
  ScratchDir dir;
  const Parsed p = Parse(dir, u8R"(
[[file]]
source = "a.txt"
path = "データ/地図\\北の森.txt"
)");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  ASSERT_EQ(p.plan.files.size(), 1u);
  EXPECT_EQ(p.plan.files[0].relativePath, "データ\\地図\\北の森.txt");

  // Names that merely begin like a device are fine.
  EXPECT_TRUE(Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"console.txt\"\n").ok);
  EXPECT_TRUE(Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"com10/.hidden\"\n").ok);

  const Parsed full =
      Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"" + std::string(259, 'n') + "\"\n");
  EXPECT_TRUE(full.ok) << full.AllErrors();
}

TEST(Manifest, FolderIsListedInCodePage932ByteOrder) {
  ScratchDir dir;
  // Code page 932 orders kanji by reading (阿 0x88A2 before 一 0x88EA);
  // Unicode the other way round (一 U+4E00 before 阿 U+963F).
  for (const char* name : {u8"payload/一.txt", u8"payload/阿.txt", "payload/b.txt",
                           "payload/A.txt", "payload/Z/y.txt", u8"payload/データ/地図/森.txt"})
    WriteFile(dir / name, name);
  std::filesystem::create_directories(dir / "payload/empty");
  const Parsed p = Parse(dir, "[files]\nfolder = \"payload\"\n");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  std::vector<std::string> paths;
  for (const PlannedFile& f : p.plan.files) {
    paths.push_back(f.relativePath);
    EXPECT_FALSE(f.skip);
    EXPECT_TRUE(f.compress);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"A.txt", "Z\\y.txt", "b.txt", "データ\\地図\\森.txt",
                                             "阿.txt", "一.txt"}));
  EXPECT_THAT(p.AllWarnings(), HasSubstr("empty folder 'empty'"));

  const Parsed stored = Parse(dir, "[files]\nfolder = \"payload\"\ncompress = false\n");
  ASSERT_TRUE(stored.ok);
  for (const PlannedFile& f : stored.plan.files) EXPECT_FALSE(f.compress);
}

TEST(Manifest, FileListKeepsItsOrderAndOptions) {
  ScratchDir dir;
  WriteFile(dir / "src/one.bin", "1");
  WriteFile(dir / "src/two.bin", "2");
  const Parsed p = Parse(dir, R"(
[[file]]
source = "src/two.bin"
path = "z.bin"
skip = true

[[file]]
source = "src/one.bin"
path = "a.bin"
compress = false
)");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  ASSERT_EQ(p.plan.files.size(), 2u);
  EXPECT_EQ(p.plan.files[0].relativePath, "z.bin");
  EXPECT_TRUE(p.plan.files[0].skip);
  EXPECT_TRUE(p.plan.files[0].compress);
  EXPECT_EQ(p.plan.files[1].relativePath, "a.bin");
  EXPECT_FALSE(p.plan.files[1].skip);
  EXPECT_FALSE(p.plan.files[1].compress);
  EXPECT_EQ(p.plan.files[1].source, dir / "src/one.bin");
}

TEST(Manifest, StructuralErrors) {
  struct Case {
    std::string toml;
    const char* error;
  };
  const Case cases[] = {
      {"titel = \"x\"", "unknown key 'titel'"},
      {"title = 3", "title must be a string"},
      {"title = \"x", "line 1"},
      {"[files]\nfolder = \"nowhere\"", "is not a folder"},
      {"[files]\nfolder = \"p\"\n[[file]]\nsource = \"a.txt\"\npath = \"a\"", "not both"},
      {"[[file]]\nsorce = \"a.txt\"\npath = \"a\"", "unknown key 'sorce'"},
      {"[[file]]\npath = \"a\"", "source is missing"},
      {"[[file]]\nsource = \"a.txt\"", "path is missing"},
      {"[[file]]\nsource = \"missing.txt\"\npath = \"a\"", "not a readable file"},
      {"[[file]]\nsource = \"a.txt\"\npath = \"a\"\nskip = \"yes\"", "skip must be true or false"},
      {"[[file]]\nsource = \"a.txt\"\npath = \"Readme.TXT\"\n"
       "[[file]]\nsource = \"a.txt\"\npath = \"README.txt\"",
       "same path on Windows"},
      {"[files]\nfolder = \"p\"", "has no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    ScratchDir dir;
    std::filesystem::create_directories(dir / "p");
    const Parsed p = Parse(dir, c.toml + "\n");
    EXPECT_FALSE(p.ok);
    EXPECT_THAT(p.AllErrors(), HasSubstr(c.error));
    EXPECT_THAT(p.AllErrors(), HasSubstr("m.toml: "));
  }
}

TEST(Manifest, WarnsWhenTheProgramIsNotAmongTheFiles) {
  ScratchDir dir;
  const Parsed missing = Parse(dir, "program = \"Viewer.exe\"\n");
  EXPECT_TRUE(missing.ok);
  EXPECT_THAT(missing.AllWarnings(), HasSubstr("program: is not among"));
  const Parsed present = Parse(
      dir, "program = \"Tools\\\\VIEWER.exe\"\n[[file]]\nsource = \"a.txt\"\npath = \"tools/viewer.exe\"\n");
  EXPECT_TRUE(present.ok) << present.AllErrors();
  EXPECT_TRUE(present.diagnostics.warnings.empty()) << present.AllWarnings();
  const Parsed slashes = Parse(
      dir, "program = \"tools/viewer.exe\"\n[[file]]\nsource = \"a.txt\"\npath = \"tools/viewer.exe\"\n");
  EXPECT_TRUE(slashes.diagnostics.warnings.empty()) << slashes.AllWarnings();
  const Parsed skipped = Parse(dir,
      "program = \"v.exe\"\n[[file]]\nsource = \"a.txt\"\npath = \"v.exe\"\nskip = true\n");
  EXPECT_THAT(skipped.AllWarnings(), HasSubstr("program: is not among"));
}

}  // namespace
}  // namespace sfxpack
