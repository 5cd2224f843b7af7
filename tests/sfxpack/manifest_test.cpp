// The builder's manifest: texts converted to code page 932 with their
// widths checked, paths checked, files listed in a fixed order.
//
// Manifest texts are written as u8"" literals (UTF-8, as a manifest file
// holds them); expected package bytes as plain literals, which this build
// stores as code page 932.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfxpack_test_util.h"
#include "tools/sfxpack/manifest/exclude.h"
#include "tools/sfxpack/manifest/manifest.h"
#include "tools/sfxpack/text/relative_path.h"

namespace sfxpack {
namespace {

using sfxpack_test::ScratchDir;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

// Keeps the outcome of one ParseManifest call together: its return value, the plan it filled in
// and the messages it collected. The two joining functions serve both failure output and substring
// checks where the number of messages is not fixed.
struct Parsed {
  bool ok = false;
  PackagePlan plan;
  Diagnostics diagnostics;
  // Each message is followed by a line break; with no errors the result is an empty string.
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
  // Written before parsing, because a source that is not a readable file is an error of its own
  // and would hide the fault under test.
  WriteFile(dir / "a.txt", "a");
  std::string text = toml;
  // The file entry goes at the end: in TOML a key after a table header belongs to that table, so
  // top-level keys must come first. Appending also leaves the line numbers of the caller's text
  // unchanged.
  if (text.find("[files]") == std::string::npos && text.find("[[file]]") == std::string::npos)
    text += "\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n";
  Parsed p;
  // "m.toml" is just the name put before messages, as in "m.toml:3: "; the text is passed in
  // directly. Relative sources are looked up under dir.path().
  p.ok = ParseManifest(text, dir.path(), "m.toml", &p.plan, &p.diagnostics);
  return p;
}

// Quotes a text as a TOML basic string. Working byte by byte is sound for UTF-8, since the bytes
// of a multi-byte character are 0x80 or above and cannot equal a quote, a backslash or a line
// break. Other control characters pass through unescaped.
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
arguments = " -x ①"
host_product_key = "DemoHost"
maker_key = "DemoMaker"
package_id = "DemoAddon1"

[[file]]
source = "a.txt"
path = "Tools/Viewer.exe"
)");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
  // A lone LF gains a CR.
  EXPECT_EQ(p.plan.texts.title, "デモ\r\n二行目");
  // The CR LF already present stays one line break and is not doubled; the lone CR gains its LF.
  EXPECT_EQ(p.plan.texts.description, "一\r\n二\r\n三");
  // The program is written with a backslash and the file's path with a slash, yet the two are
  // taken as the same file; otherwise there would be an error above.
  EXPECT_EQ(p.plan.texts.programText, "Tools\\Viewer.exe");
  // The leading blank is kept, as it separates the arguments from the program. The circled digit
  // lies outside JIS X 0208 but is one of code page 932's extensions, so a converter for plain
  // Shift-JIS would refuse it.
  EXPECT_EQ(p.plan.texts.argumentText, " -x ①");
  EXPECT_EQ(p.plan.texts.hostProductKey, "DemoHost");
  EXPECT_EQ(p.plan.texts.makerKey, "DemoMaker");
  EXPECT_EQ(p.plan.texts.packageId, "DemoAddon1");
}

// The empty text still describes a package, because the helper adds its "a.txt" entry; that entry
// is the one file counted at the end.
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
  // U+1F600 lies beyond the 16-bit range: it is two units in UTF-16, but the message must name the
  // one code point and not its surrogates.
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
    // One error even for host_product_key, which stands here without maker_key and package_id: a
    // refused text must not also set off the check that its partners are present.
    ASSERT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
    EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(std::string(c.key) + ": "));
    EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(c.codePoint));
  }
}

// Each field is tried at its limit and just above it. The limit in the message leaves out the
// terminator, so "at most 181" belongs to a field of 182 bytes.
TEST(Manifest, WidthsAreCountedInCodePage932BytesWithTheTerminator) {
  struct Case {
    const char* key;
    std::string fits;      // exactly the field's width less one byte
    std::string tooLong;   // one byte more
    const char* limit;
  };
  // The same text is 10 characters and 30 bytes of UTF-8, so counting either of those would give a
  // wrong answer at the limit of 20. Its last character is 0x8F 0x5C in code page 932, and that
  // second byte equals a backslash, so code that looks at single bytes can trip over it.
  const std::string kanji10 = u8"一二三四五六七八九十";  // 20 bytes in code page 932
  // Traced for the description: 359 letters and CR LF make 361 bytes and fit, 360 letters and CR
  // LF make 362 and do not. For the program, 255 letters and ".exe" make 259.
  const Case cases[] = {
      {"title", std::string(181, 'x'), std::string(182, 'x'), "at most 181"},
      // A line break becomes CR LF: two bytes.
      {"description", std::string(359, 'x') + "\n", std::string(360, 'x') + "\n", "at most 361"},
      {"program", std::string(255, 'p') + ".exe", std::string(256, 'p') + ".exe", "at most 259"},
      {"arguments", " " + std::string(258, 'a'), " " + std::string(259, 'a'), "at most 259"},
      {"host_product_key", std::string(127, 'h'), std::string(128, 'h'), "at most 127"},
      {"maker_key", kanji10, kanji10 + "x", "at most 20"},
      {"package_id", std::string(20, 'i'), kanji10 + u8"一", "at most 20"},
  };
  // The texts the installer needs beside each field: a program for the
  // arguments, a program among the files, the other registry names.
  auto context = [](const std::string& key, const std::string& value) {
    // Top-level keys are added first and the [[file]] table last, since a key after the table
    // header would be read as part of the file entry.
    std::string toml;
    if (key == "arguments") toml += "program = \"a.exe\"\n";
    // A program path of the field's full width leaves no room for the
    // target folder, which is warned of unless the margin is 0.
    if (key == "program") toml += "path_margin = 0\n";
    // A host key without both partners is an error, which would spoil the value that should fit.
    if (key == "host_product_key") toml += "maker_key = \"M\"\npackage_id = \"P\"\n";
    // Without a host key either of these two would be warned of as unused, and a host key with
    // just one of them is an error, so the key under test gets both partners.
    if (key == "maker_key" || key == "package_id")
      toml += "host_product_key = \"H\"\n" +
              std::string(key == "maker_key" ? "package_id" : "maker_key") + " = \"X\"\n";
    toml += key + " = " + TomlString(value) + "\n";
    // The file carries the same path as the program so that the program is found among the files.
    // The value that is too long therefore breaks both keys, which the substring checks below
    // allow for.
    if (key == "program")
      toml += "[[file]]\nsource = \"a.txt\"\npath = " + TomlString(value) + "\n";
    if (key == "arguments") toml += "[[file]]\nsource = \"a.txt\"\npath = \"a.exe\"\n";
    return toml;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ScratchDir dir;
    const Parsed good = Parse(dir, context(c.key, c.fits));
    EXPECT_TRUE(good.ok) << good.AllErrors();
    // A title of full width is accepted but warned of: 181 bytes at 60 to a line need a fourth
    // line. So warnings are not checked for these two texts.
    if (std::string(c.key) != "title" && std::string(c.key) != "description") {
      EXPECT_TRUE(good.diagnostics.warnings.empty()) << good.AllWarnings();
    }
    const Parsed bad = Parse(dir, context(c.key, c.tooLong));
    EXPECT_FALSE(bad.ok);
    EXPECT_THAT(bad.AllErrors(), HasSubstr(std::string(c.key) + ": "));
    EXPECT_THAT(bad.AllErrors(), HasSubstr(c.limit));
  }
}

// The doubled backslashes leave the escape to TOML, so the manifest itself is valid and it is the
// resulting value that is refused.
TEST(Manifest, ControlCharactersAndLineBreaksWhereTheyDoNotBelong) {
  ScratchDir dir;
  EXPECT_FALSE(Parse(dir, "program = \"a\\nb.exe\"\n").ok);
  EXPECT_FALSE(Parse(dir, "maker_key = \"a\\tb\"\n").ok);
  // A zero byte inside the text would look like the terminator that ends the field.
  EXPECT_FALSE(Parse(dir, "title = \"a\\u0000b\"\n").ok);
  EXPECT_FALSE(Parse(dir, "title = \"a\\u0007b\"\n").ok);
  // The title takes a tab, which the maker key above does not.
  EXPECT_TRUE(Parse(dir, "title = \"a\\tb\"\n").ok);
}

// A title may take three lines and a description six; more is a warning and not an error, so
// parsing succeeds in each case.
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
    // Looks for a fragment of the warning's wording, so other warnings do not count. If that
    // wording changes, the cases expecting true fail here.
    EXPECT_EQ(p.AllWarnings().find(" lines; the ") != std::string::npos, c.warns)
        << p.AllWarnings();
  }
  ScratchDir dir;
  EXPECT_THAT(Parse(dir, "title = \"1\\n2\\n3\\n4\"\n").AllWarnings(),
              HasSubstr("title: needs 4 lines"));
}

// Each path breaks one rule, and the message must give the reason that fits best, not just any
// that applies.
TEST(Manifest, RefusesPathsThatAreNotPlainRelativePaths) {
  struct Case {
    std::string path;
    const char* why;
  };
  // Several paths would fit two rules: "C:a.txt" also contains a colon but is reported for its
  // drive. Both separators split a path, so ".." is found behind a backslash as well. Device names
  // count in a folder's depth, in any case and with an extension. The control character stays a
  // TOML escape quoted by hand, as TomlString would double its backslash and turn it into a
  // separator.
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
    // The message must name the key as well as the reason.
    EXPECT_THAT(p.AllErrors(), HasSubstr("path"));
    EXPECT_THAT(p.AllErrors(), HasSubstr(c.why));
  }
}

// The first path mixes both separators; in the raw literal the doubled backslash is TOML's escape
// for one.
TEST(Manifest, PathsUseBackslashesAndMayFill259Bytes) {
  ScratchDir dir;
  const Parsed p = Parse(dir, u8R"(
[[file]]
source = "a.txt"
path = "データ/地図\\北の森.txt"
)");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  ASSERT_EQ(p.plan.files.size(), 1u);
  // The expected text is a plain literal and so code page 932, the form in which the plan holds
  // installed paths.
  EXPECT_EQ(p.plan.files[0].relativePath, "データ\\地図\\北の森.txt");

  // Names that merely begin like a device are fine.
  EXPECT_TRUE(Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"console.txt\"\n").ok);
  // COM followed by two digits is no device, and a dot is refused at the end of a name, not at its
  // start.
  EXPECT_TRUE(Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"com10/.hidden\"\n").ok);

  // Just success is checked here, since a path of full width leaves no room for the target folder
  // and may be warned of.
  const Parsed full =
      Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"" + std::string(259, 'n') + "\"\n");
  EXPECT_TRUE(full.ok) << full.AllErrors();
}

// The device names, shared by the installed paths and the Windows build's
// output check (an output named NUL or CON is a device, not a file).
TEST(WindowsDeviceName, NamesTheDevicesInAnyCaseAndWithAnyExtension) {
  // What counts is the part before the first dot, less a blank at its end: "Aux.tar.gz" gives AUX
  // and "com1 .log" gives COM1. In ".nul" that part is empty, so it is a file name. COM0 is not a
  // device here.
  const struct {
    const char* name;
    const char* device;  // null: a file name
  } cases[] = {
      {"nul", "NUL"},      {"NUL", "NUL"},       {"con.txt", "CON"},  {"Aux.tar.gz", "AUX"},
      {"com1 .log", "COM1"}, {"LPT9", "LPT9"},   {"prn", "PRN"},      {"console.txt", nullptr},
      {"com10", nullptr},  {"COM0", nullptr},    {"nul_", nullptr},   {"setup.exe", nullptr},
      {".nul", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string device;
    EXPECT_EQ(sfxpack::IsWindowsDeviceName(c.name, &device), c.device != nullptr);
    // The reported name is looked at for devices only; nothing is asked of the string when the
    // answer is no.
    if (c.device != nullptr) {
      EXPECT_EQ(device, c.device);
    }
  }
}

// A fixed order by bytes makes the list independent of the order in which the file system returns
// names.
TEST(Manifest, FolderIsListedInCodePage932ByteOrder) {
  ScratchDir dir;
  // Code page 932 orders kanji by reading (阿 0x88A2 before 一 0x88EA);
  // Unicode the other way round (一 U+4E00 before 阿 U+963F).
  for (const char* name : {u8"payload/一.txt", u8"payload/阿.txt", "payload/b.txt",
                           "payload/A.txt", "payload/Z/y.txt", u8"payload/データ/地図/森.txt"})
    WriteFile(dir / name, name);
  // A folder without files yields no entry in the plan, just the warning checked below.
  std::filesystem::create_directories(dir / "payload/empty");
  // The helper's own "a.txt" lies beside the payload folder and so does not show up in the list.
  const Parsed p = Parse(dir, "[files]\nfolder = \"payload\"\n");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  std::vector<std::string> paths;
  for (const PlannedFile& f : p.plan.files) {
    paths.push_back(f.relativePath);
    // Files found through a folder get the defaults: installed and compressed.
    EXPECT_FALSE(f.skip);
    EXPECT_TRUE(f.compress);
  }
  // By first byte: A is 0x41, Z 0x5A, b 0x62 and the katakana 0x83, so capitals come before small
  // letters and ASCII before Japanese. The two kanji share 0x88 and are decided by their second
  // byte, 0xA2 before 0xEA.
  EXPECT_EQ(paths, (std::vector<std::string>{"A.txt", "Z\\y.txt", "b.txt", "データ\\地図\\森.txt",
                                             "阿.txt", "一.txt"}));
  EXPECT_THAT(p.AllWarnings(), HasSubstr("empty folder 'empty'"));

  // Under [files] the compress key holds for the whole folder.
  const Parsed stored = Parse(dir, "[files]\nfolder = \"payload\"\ncompress = false\n");
  ASSERT_TRUE(stored.ok);
  for (const PlannedFile& f : stored.plan.files) EXPECT_FALSE(f.compress);
}

// The entries stand in the reverse of byte order, so a parser that sorted them as it sorts a
// folder would fail here.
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
  // Options belong to their own entry: the skipped file keeps the default for compress, and the
  // stored one below keeps the default for skip.
  EXPECT_TRUE(p.plan.files[0].compress);
  EXPECT_EQ(p.plan.files[1].relativePath, "a.bin");
  EXPECT_FALSE(p.plan.files[1].skip);
  EXPECT_FALSE(p.plan.files[1].compress);
  // A relative source is resolved against the folder passed to the parser, not the current
  // directory.
  EXPECT_EQ(p.plan.files[1].source, dir / "src/one.bin");
}

// Each case: one fault, one message, naming the line it is on.
TEST(Manifest, StructuralErrorsGiveOneMessageOnTheirLine) {
  // The text in "line" is the start expected of the message, including the manifest's name.
  struct Case {
    std::string toml;
    const char* error;
    const char* line;
  };
  const Case cases[] = {
      {"titel = \"x\"", "unknown key 'titel'", "m.toml:1: "},
      {"\ntitle = 3", "title must be a string", "m.toml:2: "},
      {"title = \"x", "syntax", "m.toml:1: "},
      // "テスト" in Shift-JIS.
      {"\ntitle = \"\x83\x65\x83\x58\x83\x67\"", "save it as UTF-8, not as Shift-JIS",
       "m.toml:2: "},
      {"[files]\nfolder = \"nowhere\"", "is not a folder", "m.toml:2: "},
      {"[files]\nfolder = \"p\"\n[[file]]\nsource = \"a.txt\"\npath = \"a\"", "not both",
       "m.toml:3: "},
      {"[files]\nfoldr = \"p\"", "unknown key 'foldr'", "m.toml:2: "},
      {"[files]\ncompress = true", "folder is missing", "m.toml:1: "},
      {"[[file]]\nsorce = \"a.txt\"\npath = \"a\"", "unknown key 'sorce'", "m.toml:2: "},
      {"[[file]]\npath = \"a\"", "source is missing", "m.toml:1: "},
      {"[[file]]\nsource = \"a.txt\"", "path is missing", "m.toml:1: "},
      {"[[file]]\nsource = 7\npath = \"a\"", "source must be a string", "m.toml:2: "},
      {"[[file]]\nsource = \"missing.txt\"\npath = \"a\"", "not a readable file", "m.toml:2: "},
      {"[[file]]\nsource = \"a.txt\"\npath = \"../a\"", "'..'", "m.toml:3: "},
      {"[[file]]\nsource = \"a.txt\"\npath = \"a\"\nskip = \"yes\"", "skip must be true or false",
       "m.toml:4: "},
      {"[[file]]\nsource = \"a.txt\"\npath = \"Readme.TXT\"\n"
       "[[file]]\nsource = \"a.txt\"\npath = \"README.txt\"",
       "same path on Windows", "m.toml:6: "},
      {"[files]\nfolder = \"p\"", "has no files", "m.toml:2: "},
      {"level = \"max\"", "level: must be \"fast\" or \"best\"", "m.toml:1: "},
      {"title = \"a\"\nprogram = \"/bin/x\"", "program: is absolute", "m.toml:2: "},
      {"[files]\nfolder = \"p\"\nexclude = \"*.psd\"", "exclude must be a list", "m.toml:3: "},
      {"[files]\nfolder = \"p\"\nexclude = [\"*.psd\", 3]", "every pattern", "m.toml:3: "},
      {"installer = 3", "installer: must be a table ([installer])", "m.toml:1: "},
      {"[installer]\nsgin = []", "unknown key 'sgin'", "m.toml:2: "},
      {"[installer]\nsign = \"signtool {in} {out}\"", "must be an array of words", "m.toml:2: "},
      {"[installer]\nsign = [\"signtool\", 3]", "must be an array of words", "m.toml:2: "},
      {"[installer]\nsign = []", "sign: names no program", "m.toml:2: "},
      {"[installer]\nsign = [\"\", \"{in}\", \"{out}\"]", "sign: names no program", "m.toml:2: "},
      {"[installer]\nsign = [\"signtool\", \"-out\", \"{out}\"]", "must name the file to sign as {in}",
       "m.toml:2: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    ScratchDir dir;
    // The folder exists but stays empty: cases with a fault elsewhere need it to exist, and the
    // "has no files" case needs it empty.
    std::filesystem::create_directories(dir / "p");
    const Parsed p = Parse(dir, c.toml + "\n");
    EXPECT_FALSE(p.ok);
    // Asserted, not just expected, because the last check reads errors[0].
    ASSERT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
    EXPECT_THAT(p.AllErrors(), HasSubstr(c.error));
    // rfind with position 0 can match at the start alone, so this asks whether the message begins
    // with the line prefix.
    EXPECT_EQ(p.diagnostics.errors[0].rfind(c.line, 0), 0u) << p.AllErrors();
  }
}

// A refused file is the one message: no "the package has no files" and no
// complaint about a program that may be that very file.
TEST(Manifest, ARefusedFileIsNotFollowedByMessagesAboutTheFileSet) {
  // Each text would set off a second check if the refused part were treated as absent. In the
  // second case the path is refused for its question mark, and the program "a.exe" would then be
  // missing from the files.
  const std::string cases[] = {
      "program = \"a.exe\"\n[[file]]\nsource = \"missing.exe\"\npath = \"a.exe\"",
      "program = \"a.exe\"\n[[file]]\nsource = \"a.txt\"\npath = \"a.exe?\"",
      "program = \"a.exe\"\n[files]\nfolder = \"nowhere\"",
      "program = \"a.exe\"\n[files]\nfolder = 3",
      // A refused host key is not taken for an empty one.
      "host_product_key = \"H\xC3\xA9\"\nmaker_key = \"M\"\npackage_id = \"P\"",
      "host_product_key = \"H\"\nmaker_key = 5\npackage_id = \"P\"",
  };
  for (const std::string& toml : cases) {
    SCOPED_TRACE(toml);
    ScratchDir dir;
    const Parsed p = Parse(dir, toml + "\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
    // If the refused host key in the fifth case were taken as empty, the maker key and package id
    // would be warned of as unused.
    EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
  }
}

// With a host product key the installer opens
// HKCU\Software\<maker_key>\<host_product_key> and records the package id
// there; without one it uses neither.
TEST(Manifest, RegistryNamesTheInstallerCannotUseAreRefused) {
  // The three texts are placed between TOML quotes unchanged, so a backslash must be written here
  // as TOML wants it.
  struct Case {
    const char* host;
    const char* maker;
    const char* id;
    const char* error;    // empty: none
    const char* warning;  // empty: none
  };
  // Two missing partners are named in one message, not two. In the last case C++ leaves two
  // backslashes and TOML makes them one, so the key ends in a single backslash.
  const Case cases[] = {
      {"Host", "Maker", "Id", "", ""},
      {"", "", "", "", ""},
      {"Host", "", "Id", "m.toml:1: host_product_key: is set but maker_key is empty", ""},
      {"Host", "Maker", "", "m.toml:1: host_product_key: is set but package_id is empty", ""},
      {"Host", "", "", "m.toml:1: host_product_key: is set but maker_key and package_id are", ""},
      {"", "Maker", "", "", "m.toml:2: maker_key: is unused without host_product_key"},
      {"", "", "Id", "", "m.toml:3: package_id: is unused without host_product_key"},
      // A maker key ending in a backslash is joined without a second one.
      {"Host", "Maker\\\\", "Id", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + "/" + c.maker + "/" + c.id);
    ScratchDir dir;
    // The three keys are written even when empty, so an empty text and an absent key are treated
    // alike here and the line numbers stay fixed: host 1, maker 2, id 3.
    const Parsed p = Parse(dir, "host_product_key = \"" + std::string(c.host) +
                                    "\"\nmaker_key = \"" + c.maker + "\"\npackage_id = \"" + c.id +
                                    "\"\n");
    // An empty expected error means that parsing must succeed; warnings alone do not make it fail.
    EXPECT_EQ(p.ok, *c.error == '\0') << p.AllErrors();
    if (*c.error) {
      ASSERT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
      EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(c.error));
    }
    if (*c.warning)
      EXPECT_THAT(p.AllWarnings(), HasSubstr(c.warning));
    else
      EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
  }
}

TEST(Manifest, TheProgramMustBeAnInstalledFileAndTheArgumentsFollowABlank) {
  struct Case {
    std::string toml;  // after program and arguments, the files
    const char* error;
    const char* warning;
  };
  // Added after the top-level keys, for they would otherwise become part of the [[file]] table.
  const std::string file = "[[file]]\nsource = \"a.txt\"\npath = \"tools/viewer.exe\"\n";
  // The program is compared by its whole path, ignoring case and the kind of separator:
  // "Tools\VIEWER.exe" finds "tools/viewer.exe", but "Viewer.exe" alone does not. A skipped file
  // does not count as one to start. For the program a drive is reported as "is absolute", even in
  // "C:viewer.exe".
  const Case cases[] = {
      {"program = \"Tools\\\\VIEWER.exe\"\n" + file, "", ""},
      {"program = \"tools/viewer.exe\"\n" + file, "", ""},
      {"program = \"tools/viewer.exe\"\narguments = \" -full\"\n" + file, "", ""},
      {"program = \"Viewer.exe\"\n" + file, "m.toml:1: program: is not among the package's files",
       ""},
      {"program = \"tools/viewer.exe\"\n"
       "[[file]]\nsource = \"a.txt\"\npath = \"tools/viewer.exe\"\nskip = true\n",
       "m.toml:1: program: names a file that is skipped", ""},
      {"program = \"\\\\tools\\\\viewer.exe\"\n" + file, "m.toml:1: program: is absolute", ""},
      {"program = \"/tools/viewer.exe\"\n" + file, "program: is absolute", ""},
      {"program = \"C:\\\\tools\\\\viewer.exe\"\n" + file, "program: is absolute", ""},
      {"program = \"C:viewer.exe\"\n" + file, "program: is absolute", ""},
      {"program = \"tools/viewer.exe\"\narguments = \"-full\"\n" + file, "",
       "m.toml:2: arguments: does not begin with a blank; the installer puts it directly after "
       "the program, so the command line reads 'tools\\viewer.exe-full'"},
      {"arguments = \" -full\"\n" + file, "", "m.toml:1: arguments: is unused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    ScratchDir dir;
    const Parsed p = Parse(dir, c.toml);
    EXPECT_EQ(p.ok, *c.error == '\0') << p.AllErrors();
    if (*c.error) {
      ASSERT_EQ(p.diagnostics.errors.size(), 1u) << p.AllErrors();
      EXPECT_THAT(p.diagnostics.errors[0], HasSubstr(c.error));
    }
    if (*c.warning) {
      // Exactly one warning, so a missing blank brings no further complaint about the arguments.
      ASSERT_EQ(p.diagnostics.warnings.size(), 1u) << p.AllWarnings();
      EXPECT_THAT(p.diagnostics.warnings[0], HasSubstr(c.warning));
    } else {
      EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
    }
  }
}

// The installer starts the program with CreateProcess, which runs
// programs only; the text is stored with backslashes, as the installer
// joins it to the target folder.
TEST(Manifest, TheProgramIsStoredWithBackslashesAndWarnedOfWhenItIsNoProgram) {
  // The stored text is compared as code page 932 bytes, the warning as UTF-8, which is why the
  // longer warnings are u8 literals.
  struct Case {
    const char* program;
    const char* stored;
    const char* warning;  // empty: none
  };
  // The ending is compared without regard to case, and the last one counts: "viewer.exe.txt" is
  // warned of. Batch files pass without a warning.
  const Case cases[] = {
      {"tools/viewer.exe", "tools\\viewer.exe", ""},
      {"Tools/Sub/RUN.EXE", "Tools\\Sub\\RUN.EXE", ""},
      {"go.Com", "go.Com", ""},
      {"setup.bat", "setup.bat", ""},
      {"setup.CMD", "setup.CMD", ""},
      {"sub/b.txt", "sub\\b.txt",
       u8"m.toml:2: program: 'sub\\b.txt' does not end in .exe, .com, .bat or .cmd; the "
       u8"installer starts it as a program (CreateProcess), which opens no other file, so after "
       u8"a good installation the user gets \"「sub\\b.txt」起動に失敗しました。\""},
      {"readme", "readme",
       u8"m.toml:2: program: 'readme' does not end in .exe, .com, .bat or .cmd; the installer "
       u8"starts it as a program (CreateProcess), which opens no other file, so after a good "
       u8"installation the user gets \"「readme」起動に失敗しました。\""},
      {"viewer.exe.txt", "viewer.exe.txt", "does not end in .exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ScratchDir dir;
    const Parsed p = Parse(dir, std::string("\nprogram = \"") + c.program +
                                    "\"\n[[file]]\nsource = \"a.txt\"\npath = \"" + c.program +
                                    "\"\n");
    // A program that cannot be started is a warning, not an error.
    ASSERT_TRUE(p.ok) << p.AllErrors();
    // Separators are changed but the case of the letters is kept.
    EXPECT_EQ(p.plan.texts.programText, c.stored);
    if (*c.warning) {
      ASSERT_EQ(p.diagnostics.warnings.size(), 1u) << p.AllWarnings();
      EXPECT_THAT(p.diagnostics.warnings[0], HasSubstr(c.warning));
    } else {
      EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
    }
  }
}

TEST(Manifest, WarningsNameTheirLines) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "p/empty");
  WriteFile(dir / "p/a.txt", "a");
  const Parsed p = Parse(dir, "\n\ntitle = \"1\\n2\\n3\\n4\"\n[files]\nfolder = \"p\"\n");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  EXPECT_THAT(p.AllWarnings(), HasSubstr("m.toml:3: title: needs 4 lines"));
  EXPECT_THAT(p.AllWarnings(), HasSubstr("m.toml:5: [files] folder: empty folder 'empty'"));
}

// The words stay separate: the one containing a blank is neither split nor given quotes, and {in}
// and {out} remain in place, even inside a longer word.
TEST(Manifest, TheSigningCommandIsKeptWordForWord) {
  ScratchDir dir;
  const Parsed p = Parse(dir, u8"[installer]\nsign = [\"osslsigncode\", \"sign\", \"-n\", "
                              u8"\"デモ 追加\", \"-in\", \"{in}\", \"-out=({out})\"]\n");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  // The Japanese word is expected in UTF-8: the command is not converted to code page 932 as the
  // package texts are.
  const std::vector<std::string> expected = {"osslsigncode", "sign", "-n", u8"デモ 追加",
                                             "-in", "{in}", "-out=({out})"};
  EXPECT_EQ(p.plan.installer.signCommand, expected);
  // Without an [installer] table the command is empty, which is how the plan shows that no signing
  // was asked for.
  const Parsed none = Parse(dir, "title = \"x\"\n");
  ASSERT_TRUE(none.ok) << none.AllErrors();
  EXPECT_TRUE(none.plan.installer.signCommand.empty());
}

TEST(Manifest, TheLevelKey) {
  ScratchDir dir;
  // A level left out stays unset in the plan, so it can be told apart from one chosen in the
  // manifest.
  EXPECT_FALSE(Parse(dir, "").plan.level.has_value());
  EXPECT_EQ(Parse(dir, "level = \"fast\"\n").plan.level, package::Compression::Fast);
  EXPECT_EQ(Parse(dir, "level = \"best\"\n").plan.level, package::Compression::Best);
  // Levels are named by word; a number is refused.
  EXPECT_FALSE(Parse(dir, "level = 9\n").ok);
}

// The payload folder of the exclude tests: what a working folder holds.
void MakeWorkingFolder(const ScratchDir& dir) {
  // "draft.psd" lies in two folders, so a pattern for one folder can be told from one for the file
  // name. CVS occurs once as a folder and once as a plain file, for patterns that end in a slash.
  for (const char* name :
       {"p/readme.txt", "p/.git/config", "p/.git/objects/ab/cdef", "p/data/.svn/entries",
        "p/data/map.dat", "p/data/map.dat~", "p/data/Thumbs.db", "p/images/desktop.ini",
        "p/.DS_Store", "p/data/.map.dat.swp", "p/#notes#", "p/work/draft.psd", "p/art/draft.psd",
        "p/CVS/Root", "p/sub/CVS"})
    WriteFile(dir / name, name);
}

// Gives the paths in plan order, so comparing them checks the order too. displayPath uses forward
// slashes, as in "data/map.dat", where relativePath has backslashes.
std::vector<std::string> Paths(const Parsed& p) {
  std::vector<std::string> paths;
  for (const PlannedFile& f : p.plan.files) paths.push_back(f.displayPath);
  return paths;
}

// Checks both halves of the result: the files that stay, and for each path left out the pattern
// responsible.
TEST(Manifest, TheDefaultExcludesLeaveOutWhatToolsAndSystemsLeaveBehind) {
  ScratchDir dir;
  MakeWorkingFolder(dir);
  const Parsed p = Parse(dir, "[files]\nfolder = \"p\"\n");
  ASSERT_TRUE(p.ok) << p.AllErrors();
  // "sub/CVS" is a file, and "CVS/" names folders only.
  EXPECT_EQ(Paths(p), (std::vector<std::string>{"art/draft.psd", "data/map.dat", "readme.txt",
                                                "sub/CVS", "work/draft.psd"}));
  std::vector<std::string> excluded;
  // An entry reads as path, a slash if it is a folder, a blank, then the pattern: ".git/ .git/" is
  // the folder .git, left out by the pattern ".git/".
  for (const ExcludedPath& x : p.plan.excluded)
    excluded.push_back(x.displayPath + (x.folder ? "/" : "") + " " + x.pattern);
  // An excluded folder appears once and its contents are not listed, so nothing below .git shows
  // up.
  EXPECT_EQ(excluded, (std::vector<std::string>{
                          "#notes# #*#", ".DS_Store .DS_Store", ".git/ .git/", "CVS/ CVS/", "data/.map.dat.swp *.swp",
                          "data/.svn/ .svn/", "data/Thumbs.db Thumbs.db", "data/map.dat~ *~",
                          "images/desktop.ini desktop.ini"}));
  // The images folder held just desktop.ini and has nothing left to install, yet this brings no
  // warning about an empty folder.
  EXPECT_TRUE(p.diagnostics.warnings.empty()) << p.AllWarnings();
}

// Patterns are added to the defaults unless exclude_defaults is false; the last case turns them
// off, and files such as ".DS_Store" come back.
TEST(Manifest, ExcludePatternsAddToTheDefaultsOrReplaceThem) {
  struct Case {
    std::string keys;
    std::vector<std::string> kept;
  };
  // "work/" removes the folder with its contents and leaves the draft in art. "DATA/MAP.*" removes
  // "data/map.dat", so case is ignored. In the last case ".git" has no slash at its end and still
  // matches the folder.
  const Case cases[] = {
      {"exclude = [\"*.psd\"]", {"data/map.dat", "readme.txt", "sub/CVS"}},
      {"exclude = [\"work/\"]", {"art/draft.psd", "data/map.dat", "readme.txt", "sub/CVS"}},
      {"exclude = [\"/work/*.psd\", \"DATA/MAP.*\"]", {"art/draft.psd", "readme.txt", "sub/CVS"}},
      {"exclude = [\"**/draft.psd\", \"re?dme.txt\"]", {"data/map.dat", "sub/CVS"}},
      {"exclude_defaults = false\nexclude = [\"*.psd\", \".git\"]",
       {"#notes#", ".DS_Store", "CVS/Root", "data/.map.dat.swp", "data/.svn/entries",
        "data/Thumbs.db", "data/map.dat", "data/map.dat~", "images/desktop.ini", "readme.txt",
        "sub/CVS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScratchDir dir;
    MakeWorkingFolder(dir);
    const Parsed p = Parse(dir, "[files]\nfolder = \"p\"\n" + c.keys + "\n");
    ASSERT_TRUE(p.ok) << p.AllErrors();
    EXPECT_EQ(Paths(p), c.kept);
  }
}

// A pattern without an inner or leading slash is compared with the last name at any depth;
// otherwise it must fit the whole path.
TEST(Exclude, GlobsMatchNamesOrWholePaths) {
  struct Case {
    const char* pattern;
    const char* path;
    bool folder;
    bool matches;
  };
  const Case cases[] = {
      {"*.psd", "a/b/x.PSD", false, true},      {"*.psd", "a/x.psd.txt", false, false},
      {"x?.dat", "d/x1.dat", false, true},      {"x?.dat", "d/x.dat", false, false},
      {"x?.dat", u8"d/xあ.dat", false, true},   {"work/", "work", true, true},
      {"work/", "work", false, false},          {"work/", "a/work", true, true},
      {"a/*.txt", "a/b.txt", false, true},      {"a/*.txt", "a/b/c.txt", false, false},
      {"a/*.txt", "x/a/b.txt", false, false},   {"a/**/c.txt", "a/c.txt", false, true},
      {"a/**/c.txt", "a/b/d/c.txt", false, true}, {"a\\b.txt", "a/b.txt", false, true},
      {"/b.txt", "b.txt", false, true},         {"/b.txt", "a/b.txt", false, false},
      {"*", "anything", false, true},           {"#*#", "#a#", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
    const ExcludeList list({c.pattern});
    // Match returns null when no pattern fits; its second argument says whether the path is a
    // folder.
    EXPECT_EQ(list.Match(c.path, c.folder) != nullptr, c.matches);
  }
}

}  // namespace
}  // namespace sfxpack
