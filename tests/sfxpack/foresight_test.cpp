// What sfxpack tells before the installer meets it: --set overriding a
// manifest key from the command line, an installed path that leaves too
// little room for the target folder, and an install estimated above one
// hour, refused unless the packager accepts it.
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

// What one in-process parse gave: its result, the plan it filled and the messages it collected.
struct Parsed {
  bool ok = false;
  PackagePlan plan;
  Diagnostics diagnostics;
  // Errors come before warnings, whatever order they were found in, so a case can compare
  // everything said with one string.
  std::string Messages() const {
    std::string all;
    for (const auto& e : diagnostics.errors) all += "error: " + e + "\n";
    for (const auto& w : diagnostics.warnings) all += "warning: " + w + "\n";
    return all;
  }
};

// Parses `toml` without writing it to disk: "m.toml" is only the name that messages show, while
// relative sources are looked up in `dir`. Files that the manifest names must therefore exist
// there first.
Parsed Parse(const ScratchDir& dir, const std::string& toml,
             const std::vector<std::string>& sets = {}) {
  std::vector<ManifestOverride> overrides;
  // The order of `sets` is kept, which is what lets the later of two settings for one key win.
  for (const std::string& s : sets) {
    ManifestOverride o;
    std::string problem;
    // A setting that is not KEY=VALUE fails the test here. Faults in the key or value itself come
    // out of ParseManifest, as messages of the result.
    EXPECT_TRUE(ParseOverride(s, &o, &problem)) << problem;
    overrides.push_back(o);
  }
  Parsed p;
  p.ok = ParseManifest(toml, dir.path(), "m.toml", &p.plan, &p.diagnostics, {}, overrides);
  return p;
}

const char kTwoFiles[] =
    "title = \"t\"\n"
    "[installer]\n"
    "version = \"1.0.0.0\"\n"
    "[[file]]\n"
    "source = \"a.txt\"\n"
    "path = \"a.txt\"\n"
    "[[file]]\n"
    "source = \"a.txt\"\n"
    "path = \"b.txt\"\n";

TEST(ManifestOverride, SetsAnyKeyAndNamesItselfInMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> sets;
    // It also decides whether the parse should succeed: a case with "error: " in it expects
    // failure, while warnings alone would not.
    std::string messages;  // every error and warning
    // Null for the cases that fail, whose plan is not looked at.
    std::function<void(const PackagePlan&)> check;
  };
  const Case cases[] = {
      {"a text, kept as it is although it reads as a number",
       {"title=123", "description=1.5"},
       "",
       [](const PackagePlan& p) {
         // A key that takes text keeps the value letter for letter, so 123 needs no quotes. A key
         // of another kind has its value read as TOML, as with file.2.compress=false below.
         EXPECT_EQ(p.texts.title, "123");
         EXPECT_EQ(p.texts.description, "1.5");
       }},
      {"a text with quotes, backslashes and Japanese",
       {u8"title=\"森\" \\ x"},
       "",
       [](const PackagePlan& p) { EXPECT_EQ(p.texts.title, "\"森\" \\ x"); }},
      {"a key of a table", {"installer.version=1.2.3.4"}, "",
       [](const PackagePlan& p) {
         EXPECT_EQ(p.installer.version.Text(), "1.2.3.4");
       }},
      {"a table the manifest lacks is made", {"installer.company=X"}, "",
       [](const PackagePlan& p) { EXPECT_EQ(p.installer.company, "X"); }},
      {"an entry of [[file]] by its number, and a TOML value", {"file.2.path=c.txt",
                                                                 "file.2.compress=false"},
       "",
       [](const PackagePlan& p) {
         // Entries are numbered from 1 on the command line, so file.2 is files[1] here. The check
         // of files[0] shows that the first entry keeps its default.
         ASSERT_EQ(p.files.size(), 2u);
         EXPECT_EQ(p.files[1].relativePath, "c.txt");
         EXPECT_FALSE(p.files[1].compress);
         EXPECT_TRUE(p.files[0].compress);
       }},
      {"the later of two wins", {"title=a", "title=b"}, "",
       [](const PackagePlan& p) { EXPECT_EQ(p.texts.title, "b"); }},
      {"a refused value is named by its --set", {"installer.version=1.2.3"},
       "error: --set installer.version: [installer]: version '1.2.3' must be four numbers "
       "from 0 to 65535 joined by dots, like \"1.2.3.4\"\n",
       nullptr},
      {"an unknown key", {"titel=x"}, "error: --set titel: manifest: unknown key 'titel'\n",
       nullptr},
      {"no TOML value for a key that takes one", {"file.1.skip=maybe"},
       "error: --set file.1.skip: --set: 'maybe' is not a TOML value (true, 120, [\"*.psd\"])\n",
       nullptr},
      {"an entry number the list lacks", {"file.3.path=x"},
       "error: --set file.3.path: --set: 'file' is a list of 2 entries: name one by its number, "
       "from 1 ('file.1.KEY')\n",
       nullptr},
      {"a text that is no table", {"title.x=1"}, "error: --set title.x: --set: 'title' is not a table\n",
       nullptr},
      {"the list itself", {"file=x"},
       "error: --set file: --set: 'file' is a list of tables: set a key of one of its entries\n",
       nullptr},
      {"an empty part", {"installer..version=1"},
       "error: --set installer..version: --set: 'installer..version' has an empty part\n",
       nullptr},
      {"a file list from the command line beside the manifest's", {"files.folder=p"},
       "error: m.toml:4: files: give either [files] folder or [[file]] entries, not both\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a");
    const Parsed p = Parse(dir, kTwoFiles, c.sets);
    EXPECT_EQ(p.Messages(), c.messages);
    // The expected result is taken from the expected text, so the two cannot disagree within a
    // case.
    EXPECT_EQ(p.ok, c.messages.find("error: ") == std::string::npos);
    if (c.check && p.ok) c.check(p.plan);
  }
}

// Misuse of the option gives exit code 2, unlike the 1 of a faulty manifest. In between, a title
// set for build is read back from the finished installer, which shows that it reached the package
// and not just the plan.
TEST(ManifestOverride, TheCommandLineTakesKeyEqualsValueForBuildAndListOnly) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "m.toml", kTwoFiles);
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const std::string m = (dir / "m.toml").string();
  const Outcome noEquals = Sfxpack({"list", m, "--set", "title"});
  EXPECT_EQ(noEquals.code, 2);
  EXPECT_EQ(noEquals.err,
            "sfxpack: error: --set: 'title' must be KEY=VALUE (title=..., "
            "installer.version=1.2.3.4)\n");

  const std::string setup = (dir / "setup.exe").string();
  const Outcome built = Sfxpack({"build", m, "-o", setup, "--stub", (dir / "stub.exe").string(),
                                 "--set", "title=from the command line"});
  // The rest reads this installer, so the test stops here if it was not built.
  ASSERT_EQ(built.code, 0) << built.err;
  const Outcome listed = Sfxpack({"list", setup});
  EXPECT_THAT(listed.out, HasSubstr("title:            \"from the command line\"\n"));

  // An installer's texts are already fixed, so the option is refused rather than ignored. The
  // message names both manifest options although only one was given.
  const Outcome onInstaller = Sfxpack({"list", setup, "--set", "title=x"});
  EXPECT_EQ(onInstaller.code, 2);
  EXPECT_EQ(onInstaller.err,
            "sfxpack: error: --set and --accept-long-install apply to a manifest, not to an "
            "installer\n");
}

// A full path holds 259 bytes: the longest installed path must leave the
// margin (100 bytes unless path_margin says otherwise) for the target folder.
TEST(PathRoom, TheLongestPathIsNamedWhenItLeavesLessThanTheMargin) {
  // "/long.txt" is 9 bytes, so 150 + 9 = 159 and 259 - 159 = 100, exactly the default margin and
  // still accepted.
  const std::string at159 = std::string(150, 'd') + "/long.txt";  // 159 bytes: leaves 100
  const std::string at160 = std::string(151, 'd') + "/long.txt";  // leaves 99
  const std::string warning160 =
      "warning: m.toml:9: [[file]] #2: the longest installed path, '" + at160 +
      "' (160 bytes in code page 932), leaves 99 of the 259 bytes of a full path for the target "
      "folder, less than the margin of 100 (path_margin): under a longer folder the installer "
      "cannot create it (\"" + std::string(u8"ファイルの作成に失敗しました。") +
      "\"); shorten the paths\n";
  struct Case {
    const char* what;
    std::string path;
    std::string head;  // manifest keys before the files
    // The exact messages expected, except for the word "counted", which marks the case where only
    // the byte counts are compared.
    std::string messages;
  };
  const Case cases[] = {
      {"exactly the margin left", at159, "", ""},
      {"one byte less", at160, "", warning160},
      {"a smaller margin", at160, "path_margin = 99\n", ""},
      // Japanese characters count two bytes: 80 of them and ".txt" are 164.
      {"double-byte characters", std::string(u8"") + [] {
         // Each character takes two bytes in code page 932 but three in UTF-8: the path is 160 + 4
         // = 164 bytes and leaves 95, where counting the manifest's own bytes would give 244.
         std::string s;
         for (int i = 0; i < 80; ++i) s += u8"森";
         return s;
       }() + ".txt",
       "", "counted"},
      {"a margin beyond a full path", "a.txt", "path_margin = 260\n",
       "error: m.toml:1: path_margin: must be a number of bytes from 0 to 259\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a");
    // The first entry's path is short, so the second is always the longest one and the warning has
    // to pick it out.
    const std::string toml = c.head + "title = \"t\"\n\n[[file]]\nsource = \"a.txt\"\n"
                             "path = \"short.txt\"\n\n[[file]]\nsource = \"a.txt\"\npath = \"" +
                             c.path + "\"\n";
    const Parsed p = Parse(dir, toml);
    if (c.messages == "counted")
      EXPECT_THAT(p.Messages(), HasSubstr("' (164 bytes in code page 932), leaves 95 of the 259"));
    else
      EXPECT_EQ(p.Messages(), c.messages);
  }

  // A skipped entry is never installed: its path needs no room.
  {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a");
    // This is the 160-byte path that was warned about above; skip = true alone makes the
    // difference.
    const Parsed skipped = Parse(dir, "[[file]]\nsource = \"a.txt\"\npath = \"short.txt\"\n"
                                      "[[file]]\nsource = \"a.txt\"\npath = \"" + at160 +
                                          "\"\nskip = true\n");
    EXPECT_EQ(skipped.Messages(), "");
  }

  // From a folder, on the folder's line.
  ScratchDir dir;
  // The path now comes from the disk, so the long folder really has to exist. Its 151 characters
  // stay within the 255 that common file systems allow for one name.
  WriteFile(dir / ("p/" + at160), "x");
  const Parsed folder = Parse(dir, "[files]\nfolder = \"p\"\n");
  EXPECT_THAT(folder.Messages(),
              HasSubstr("warning: m.toml:2: [files] folder: the longest installed path, '" +
                        at160 + "' (160 bytes"));
}

// 3601 entries: an hour and a second of pauses.
TEST(LongInstall, AboveOneHourIsAnErrorUnlessAccepted) {
  // The files are empty, so writing them adds next to nothing and the pauses alone, 3601 seconds
  // against 3600, pass the limit. Messages round this to "1 h".
  ScratchDir dir;
  for (int i = 0; i < 3601; ++i) WriteFile(dir / ("p/f" + std::to_string(i)), "");
  const std::string files = "[files]\nfolder = \"p\"\n";
  WriteFile(dir / "m.toml", files);
  // The key has to stand before [files]: in TOML, a key after a table's header belongs to that
  // table.
  WriteFile(dir / "accepted.toml", "accept_long_install = true\n" + files);
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const std::string m = (dir / "m.toml").string();
  // Both list and build must give this same text, so a packager can learn of the refusal before
  // building.
  const std::string error =
      "sfxpack: error: " + m + ":2: files: the installer will take about 1 h (1 h of pauses, "
      "one second after each of 3601 entries; under 1 s to decode and write 0 bytes at 80 "
      "MB/s), more than 1 h: pack fewer, larger entries (an archive that the host application "
      "reads), or, if the package is meant to install so long, say so with "
      "accept_long_install = true (or --accept-long-install)\n";

  const Outcome listed = Sfxpack({"list", m});
  EXPECT_EQ(listed.code, 1);
  EXPECT_EQ(listed.err, error);  // the five-minute warning is not said as well
  const std::string setup = (dir / "setup.exe").string();
  const Outcome built =
      Sfxpack({"build", m, "-o", setup, "--stub", (dir / "stub.exe").string()});
  EXPECT_EQ(built.code, 1);
  EXPECT_EQ(built.err, error);
  EXPECT_FALSE(fs::exists(setup));

  // Accepted by the flag, by --set or by the manifest: no error, and no
  // warning about the time either (the packager has said so).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", m, "--accept-long-install"},
        std::vector<std::string>{"list", m, "--set", "accept_long_install=true"},
        std::vector<std::string>{"list", (dir / "accepted.toml").string()}}) {
    // The last argument differs in all three runs, so it tells which way of accepting failed.
    SCOPED_TRACE(args.back());
    const Outcome run = Sfxpack(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Accepting silences the messages only; list still tells the estimate on standard output.
    EXPECT_THAT(run.out, HasSubstr("install time: about 1 h (1 h of pauses"));
  }
}

}  // namespace
}  // namespace sfxpack
