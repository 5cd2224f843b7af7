// The sfxpack commands end to end: build, list, verify, extract, and the
// command line's exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "lwc/little_endian.h"
#include "lwc/lwc_block.h"
#include "package/writer/package_image.h"
#include "package/writer/package_writer.h"
#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"
#include "tools/pe/bytes.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/report/progress.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::ReadBytes;
using sfxpack_test::Outcome;
using sfxpack_test::ReadFile;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using sfxpack_test::ScopedDialogFont;

// What `list` shows of the dialog's texts in the character classes' widths:
// the head, the dialog's height, the font, then each box.
const std::string kLayoutHead = "main dialog: 506 x ";
const std::string kLayoutFont =
    "; font SFXPACK_DIALOG_FONT=none: the widths of the two character classes (single-byte 8, "
    "double-byte 16 pixels), 16 pixels a line, dialog base units 8 x 16; text boxes 480 pixels "
    "wide\n";
// No title and no description: each box cut to one line, nothing drawn.
const std::string kEmptyTextsLayout = kLayoutHead + "178 pixels" + kLayoutFont +
                                      "title: 0 lines in a box for 1\n"
                                      "description: 0 lines in a box for 1\n";
using ::testing::HasSubstr;
using ::testing::Not;

// A manifest with one of each kind of entry in `dir`, and a stub.
void MakeProject(const ScratchDir& dir) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "The path goes north to the old stone bridge.\r\n";
  WriteFile(dir / "payload/readme.txt", "hello\r\n");
  WriteFile(dir / "payload/docs/manual.txt", text);
  WriteFile(dir / "payload/empty.dat", "");
  WriteFile(dir / "payload/old.dat", "left out");
  WriteFile(dir / "manifest.toml", u8R"(
title = "テスト"
description = "一行目\n二行目"
host_product_key = "DemoHost"
maker_key = "DemoMaker"
package_id = "Test1"

[[file]]
source = "payload/readme.txt"
path = "readme.txt"

[[file]]
source = "payload/docs/manual.txt"
path = "docs/manual.txt"

[[file]]
source = "payload/empty.dat"
path = "empty.dat"

[[file]]
source = "payload/old.dat"
path = "old/old.dat"
skip = true
)");
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
}

Outcome BuildProject(const ScratchDir& dir, const std::string& output,
                 const std::string& level = "best") {
  return Sfxpack({"build", (dir / "manifest.toml").string(), "-o", (dir / output).string(),
                  "--stub", (dir / "stub.exe").string(), "--level", level});
}

TEST(SfxpackBuild, SameManifestGivesTheSameBytes) {
  ScratchDir dir;
  MakeProject(dir);
  for (const char* level : {"best", "fast"}) {
    SCOPED_TRACE(level);
    // The output's name is in the version resource: the same name twice.
    const Outcome a = BuildProject(dir, "a.exe", level);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_THAT(a.out, HasSubstr("4 entries"));
    const std::vector<uint8_t> first = ReadBytes(dir / "a.exe");
    fs::remove(dir / "a.exe");
    const Outcome b = BuildProject(dir, "a.exe", level);
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(ReadBytes(dir / "a.exe"), first);
    EXPECT_FALSE(fs::exists(dir / "a.exe.part"));
  }
}

TEST(SfxpackBuild, WritesTheEntriesAsTheInstallerReadsThem) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const std::vector<uint8_t> file = ReadBytes(dir / "setup.exe");
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  // The package follows the stub with its resources rewritten (an image
  // whose resource section, a whole number of 512-byte units, ends the
  // image), then fewer than 8 zero bytes that make the file's length a
  // multiple of 8.
  const size_t stubEnd = image.packageOffset / 512 * 512;
  const std::vector<uint8_t> prefix(file.begin(), file.begin() + stubEnd);
  pe::PeLayout layout;
  std::string error;
  EXPECT_TRUE(pe::ReadPeLayout(prefix, &layout, &error)) << error;
  EXPECT_LT(image.packageOffset - stubEnd, 8u);
  for (size_t i = stubEnd; i < image.packageOffset; ++i) EXPECT_EQ(file[i], 0);
  EXPECT_EQ(file.size() % 8, 0u);
  EXPECT_STREQ(image.header.title, "テスト");
  EXPECT_STREQ(image.header.description, "一行目\r\n二行目");
  EXPECT_STREQ(image.header.packageId, "Test1");
  ASSERT_EQ(image.entryCount, 4u);
  EXPECT_STREQ(image.entries[0].relativePath, "readme.txt");
  EXPECT_TRUE(image.entries[0].IsStored());  // too small to shrink
  EXPECT_STREQ(image.entries[1].relativePath, "docs\\manual.txt");
  EXPECT_FALSE(image.entries[1].IsStored());
  EXPECT_EQ(image.entries[1].size, 200u * 46u);
  EXPECT_EQ(image.entries[2].packedSize, 0u);  // empty files are stored
  EXPECT_EQ(image.entries[2].size, 0u);
  EXPECT_TRUE(image.entries[3].IsSkipped());
  EXPECT_EQ(image.entries[3].flags, package::kSkipFlag);
  EXPECT_EQ(image.blocksEnd, image.DataEnd());
}

TEST(SfxpackBuild, RefusesAStubThatWouldGiveAnOffsetOf100OrLess) {
  ScratchDir dir;
  MakeProject(dir);
  WriteBytes(dir / "stub.exe", fixture::MakePeStub(100));
  const Outcome run = BuildProject(dir, "setup.exe");
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("100 or less"));
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
}

// The stub (a PE32 GUI program, stub_check_test.cpp) must have resources
// that sfxpack can rewrite: a last section of their own that ends the file.
TEST(SfxpackBuild, RefusesAStubWhoseResourcesCannotBeRewritten) {
  std::vector<uint8_t> withTail = test_support::MakeStubWithResources();
  withTail.resize(withTail.size() + 16, 0);
  std::vector<uint8_t> signedStub = test_support::MakeStubWithResources();
  pe::PeLayout layout;
  std::string error;
  ASSERT_TRUE(pe::ReadPeLayout(signedStub, &layout, &error));
  pe::PutLe32(signedStub, layout.optionalHeader + 96 + 8 * 4, 0x2000);
  pe::PutLe32(signedStub, layout.optionalHeader + 96 + 8 * 4 + 4, 0x100);
  const struct {
    const char* name;
    std::vector<uint8_t> stub;
    const char* message;
  } cases[] = {
      {"bytes after its resources", withTail, "has bytes after its resource section"},
      {"signed", signedStub, "is signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    MakeProject(dir);
    WriteBytes(dir / "stub.exe", c.stub);
    const Outcome run = BuildProject(dir, "setup.exe");
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("sfxpack: error: stub '" + (dir / "stub.exe").string() + "' " +
                                   c.message));
    EXPECT_FALSE(fs::exists(dir / "setup.exe"));
  }
}

// An installer given as the stub is refused: the new installer would carry
// the old package inside it. A bare stub, whatever its last bytes, is not.
TEST(SfxpackBuild, RefusesAStubThatAlreadyCarriesAPackage) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "old-setup.exe").code, 0);
  const Outcome run = Sfxpack({"build", (dir / "manifest.toml").string(), "-o",
                               (dir / "setup.exe").string(), "--stub",
                               (dir / "old-setup.exe").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("sfxpack: error: stub '" + (dir / "old-setup.exe").string() +
                                 "' already carries a package (4 entries at offset "));
  EXPECT_THAT(run.err, HasSubstr("not a bare stub"));
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));

  // Bare stubs: the fixture's, one ending in an offset that points at no
  // package, and the real stub when the Windows build has made it.
  std::vector<uint8_t> pointing = test_support::MakeStubWithResources();
  package::StoreLe32(&pointing[pointing.size() - 4], 200);  // in the section's padding
  std::vector<std::vector<uint8_t>> stubs = {test_support::MakeStubWithResources(), pointing};
  const fs::path real = fs::path(SFXPACK_DEMO_DIR) / "../build/windows/app/installer-stub.exe";
  if (fs::is_regular_file(real)) stubs.push_back(ReadBytes(real));
  for (const std::vector<uint8_t>& stub : stubs) {
    SCOPED_TRACE(stub.size());
    WriteBytes(dir / "stub.exe", stub);
    const Outcome built = BuildProject(dir, "setup.exe");
    EXPECT_EQ(built.code, 0) << built.err;
    fs::remove(dir / "setup.exe");
  }
}

TEST(SfxpackBuild, LooksForTheStubBesideItselfWithoutStubOption) {
  ScratchDir dir;
  MakeProject(dir);
  // The test binary has no installer-stub.exe beside it.
  const Outcome run = Sfxpack({"build", (dir / "manifest.toml").string(), "-o",
                           (dir / "setup.exe").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("installer-stub.exe"));
  EXPECT_THAT(run.err, HasSubstr("--stub"));
}

// The native build's sfxpack has no stub beside it: it takes the one the
// Windows build of its tree made, and names both places when neither is there.
TEST(SfxpackBuild, WithoutABesideStubTakesTheWindowsBuildsOne) {
  ScratchDir dir;
  MakeProject(dir);
  BuildOptions options;
  options.manifest = dir / "manifest.toml";
  options.output = dir / "setup.exe";
  options.buildTreeStub = dir / "build/windows/app/installer-stub.exe";
  std::ostringstream out, err;
  EXPECT_EQ(RunBuild(options, out, err), 1);
  EXPECT_THAT(err.str(), HasSubstr("', and at '" + options.buildTreeStub.string() +
                                   "', where the Windows build puts it: cmake --preset windows "
                                   "&& cmake --build --preset windows); give one with --stub "
                                   "PATH\n"));
  EXPECT_FALSE(fs::exists(options.output));

  fs::create_directories(options.buildTreeStub.parent_path());
  fs::copy_file(dir / "stub.exe", options.buildTreeStub);
  std::ostringstream out2, err2;
  ASSERT_EQ(RunBuild(options, out2, err2), 0) << err2.str();
  const auto built = ReadBytes(options.output);
  const auto stub = ReadBytes(dir / "stub.exe");
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(built.data(), built.size(), &image),
            package::ImageStatus::Ok);
  EXPECT_GE(image.packageOffset, stub.size());  // that stub, with its resources rewritten
  EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + 0x40, built.begin()));
}

TEST(SfxpackBuild, ManifestErrorsWriteNothing) {
  ScratchDir dir;
  MakeProject(dir);
  WriteFile(dir / "manifest.toml", u8"title = \"caf\u00e9\"\n[[file]]\nsource = \"payload/readme.txt\"\npath = \"../x\"\n");
  const Outcome run = BuildProject(dir, "setup.exe");
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("title: contains the character U+00E9"));
  EXPECT_THAT(run.err, HasSubstr("'..'"));
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
}

// The progress line is for a terminal only: a log gets no carriage
// returns, only the one report line on stdout (and -q drops that too).
TEST(SfxpackBuild, ShowsProgressOnlyOnATerminalAndForLargeInputs) {
  ScratchDir dir;
  WriteFile(dir / "big.bin", std::string(kProgressThreshold, 'b'));
  WriteFile(dir / "small.bin", "s");
  WriteFile(dir / "manifest.toml",
            "[[file]]\nsource = \"big.bin\"\npath = \"big.bin\"\ncompress = false\n"
            "[[file]]\nsource = \"small.bin\"\npath = \"small.bin\"\n");
  WriteFile(dir / "small.toml", "[[file]]\nsource = \"small.bin\"\npath = \"small.bin\"\n");
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  struct Case {
    const char* manifest;
    bool terminal;
    bool quiet;
    bool progress;
    bool report;
  };
  const Case cases[] = {
      {"manifest.toml", true, false, true, true},   {"manifest.toml", false, false, false, true},
      {"manifest.toml", true, true, false, false},  {"manifest.toml", false, true, false, false},
      {"small.toml", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manifest) + (c.terminal ? " terminal" : " log") +
                 (c.quiet ? " -q" : ""));
    std::vector<std::string> args = {"build", (dir / c.manifest).string(), "-o",
                                     (dir / "setup.exe").string(), "--stub",
                                     (dir / "stub.exe").string()};
    if (c.quiet) args.insert(args.begin(), "-q");
    const Outcome run = Sfxpack(args, c.terminal);
    ASSERT_EQ(run.code, 0) << run.err;
    if (c.progress) {
      EXPECT_THAT(run.err, HasSubstr("\rsfxpack: packing 0/2 files, 0.0/8.0 MiB (0%)"));
      EXPECT_THAT(run.err, HasSubstr("\rsfxpack: packing 2/2 files, 8.0/8.0 MiB (100%)"));
      EXPECT_EQ(run.err.back(), '\n');
    } else {
      EXPECT_EQ(run.err, "");
    }
    if (c.report) {
      EXPECT_THAT(run.out, HasSubstr("built "));
      EXPECT_THAT(run.out, HasSubstr("\ninstall time: about "));
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// A project whose files come from a payload folder.
void MakeFolderProject(const ScratchDir& dir) {
  WriteFile(dir / "payload/readme.txt", "hello\r\n");
  WriteFile(dir / "payload/data/map.dat", std::string(3000, 'm'));
  WriteFile(dir / "manifest.toml", "[files]\nfolder = \"payload\"\n");
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
}

// Each case names an output that must not be written; the build fails,
// says why, and leaves every file as it was.
TEST(SfxpackBuild, RefusesOutputsThatWouldDestroyAnInputOrBePackedNextTime) {
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> output;  // made ready by the case
    const char* message;
  };
  const Case cases[] = {
      {"the manifest", [](const ScratchDir& d) { return (d / "manifest.toml").string(); },
       "is the manifest"},
      {"the manifest by another spelling",
       [](const ScratchDir& d) { return (d / "payload/../manifest.toml").string(); },
       "is the manifest"},
      {"the manifest through a hard link",
       [](const ScratchDir& d) {
         fs::create_hard_link(d / "manifest.toml", d / "link.toml");
         return (d / "link.toml").string();
       },
       "is the manifest"},
      {"the stub", [](const ScratchDir& d) { return (d / "stub.exe").string(); }, "is the stub"},
      {"a source", [](const ScratchDir& d) { return (d / "payload/readme.txt").string(); },
       "is the source of 'readme.txt'"},
      {"new file inside the payload folder",
       [](const ScratchDir& d) { return (d / "payload/data/setup.exe").string(); },
       "lies inside the payload folder"},
      {"inside the payload folder through a link",
       [](const ScratchDir& d) {
         fs::create_directory_symlink(d / "payload/data", d / "elsewhere");
         return (d / "elsewhere/setup.exe").string();
       },
       "lies inside the payload folder"},
      {"a folder", [](const ScratchDir& d) { return (d / "payload/data").string(); },
       "is a folder"},
      {"a pipe",
       [](const ScratchDir& d) {
         mkfifo((d / "fifo").c_str(), 0666);
         return (d / "fifo").string();
       },
       "is not a regular file"},
      {"a symbolic link",
       [](const ScratchDir& d) {
         WriteFile(d / "old.exe", "old");
         fs::create_symlink(d / "old.exe", d / "link.exe");
         return (d / "link.exe").string();
       },
       "is not a regular file"},
      {"a device", [](const ScratchDir&) { return std::string("/dev/null"); },
       "is not a regular file"},
      {"an empty name", [](const ScratchDir&) { return std::string(); }, "is an empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MakeFolderProject(dir);
    const std::string output = c.output(dir);
    const std::string manifest = ReadFile(dir / "manifest.toml");
    const std::string readme = ReadFile(dir / "payload/readme.txt");
    const Outcome run = Sfxpack({"build", (dir / "manifest.toml").string(), "-o", output,
                                 "--stub", (dir / "stub.exe").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("sfxpack: error: output '"));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFile(dir / "manifest.toml"), manifest);
    EXPECT_EQ(ReadFile(dir / "payload/readme.txt"), readme);
    EXPECT_EQ(ReadBytes(dir / "stub.exe"), test_support::MakeStubWithResources());
    EXPECT_FALSE(fs::exists(dir / "payload/data/setup.exe"));
    if (fs::exists(dir / "old.exe")) {
      EXPECT_EQ(ReadFile(dir / "old.exe"), "old");
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.exe")) ||
                !fs::exists(fs::symlink_status(dir / "link.exe")));
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
  // Beside the payload folder, and over an old installer, is fine.
  ScratchDir dir;
  MakeFolderProject(dir);
  WriteFile(dir / "setup.exe", "the old installer");
  const Outcome run = Sfxpack({"build", (dir / "manifest.toml").string(), "-o",
                               (dir / "setup.exe").string(), "--stub", (dir / "stub.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Sfxpack({"verify", (dir / "setup.exe").string()}).code, 0);
}

// Runs the sfxpack executable under a file size limit of `blocks` 512-byte
// blocks: writes beyond it fail with "File too large", as on a full disk.
Outcome RunLimited(int blocks, const std::string& args) {
  // The signal is ignored, so that the write fails instead of ending the run.
  const std::string command = "trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " +
                              std::string(SFXPACK_EXE) + " " + args;
  Outcome run;
  char errPath[] = "/tmp/sfxpack-err-XXXXXX";
  const int fd = mkstemp(errPath);
  close(fd);
  const int status = std::system(
      ("sh -c '" + command + "' >/dev/null 2>" + std::string(errPath)).c_str());
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(errPath);
  std::remove(errPath);
  return run;
}

TEST(SfxpackBuild, AFailedWriteKeepsTheOldInstallerAndGivesTheSystemsReason) {
  ScratchDir dir;
  MakeFolderProject(dir);
  WriteFile(dir / "payload/big.bin", std::string(200000, 'x'));
  WriteFile(dir / "manifest.toml", "[files]\nfolder = \"payload\"\ncompress = false\n");
  WriteFile(dir / "setup.exe", "the old installer");
  const Outcome run =
      RunLimited(100, "build " + (dir / "manifest.toml").string() + " -o " +
                          (dir / "setup.exe").string() + " --stub " + (dir / "stub.exe").string());
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("sfxpack: error: cannot write"));
  EXPECT_THAT(run.err, HasSubstr("File too large"));
  EXPECT_EQ(ReadFile(dir / "setup.exe"), "the old installer");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(SfxpackExtract, AFailedWriteLeavesNoPartialFile) {
  ScratchDir dir;
  std::vector<package::EntrySpec> specs(3);
  specs[0].relativePath = "small.txt";
  specs[0].data = {'s'};
  specs[1].relativePath = "data\\big.bin";
  specs[1].data = std::vector<uint8_t>(200000, 'b');
  specs[2].relativePath = "old.txt";
  specs[2].data = {'n', 'e', 'w'};
  WriteBytes(dir / "setup.exe", fixture::BuildPackage(fixture::MakeFakeStub(200), {}, specs));
  WriteFile(dir / "out/old.txt", "old");
  WriteFile(dir / "out/data/big.bin", "the big file as it was");
  const Outcome run = RunLimited(
      100, "extract " + (dir / "setup.exe").string() + " " + (dir / "out").string());
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("sfxpack: error: entry 2 \"data\\big.bin\": cannot write"));
  EXPECT_THAT(run.err, HasSubstr("File too large"));
  EXPECT_EQ(ReadFile(dir / "out/data/big.bin"), "the big file as it was");
  EXPECT_EQ(ReadFile(dir / "out/small.txt"), "s");
  EXPECT_EQ(ReadFile(dir / "out/old.txt"), "new");
  for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(SfxpackBuild, WarningsBecomeErrorsWithWerror) {
  ScratchDir dir;
  MakeProject(dir);
  WriteFile(dir / "manifest.toml",
            "\ntitle = \"1\\n2\\n3\\n4\"\n[[file]]\nsource = \"payload/readme.txt\"\npath = \"a\"\n");
  const Outcome warned = BuildProject(dir, "setup.exe");
  EXPECT_EQ(warned.code, 0) << warned.err;
  EXPECT_THAT(warned.err, HasSubstr("sfxpack: warning: "));
  EXPECT_THAT(warned.err, HasSubstr("manifest.toml:2: title: needs 4 lines"));
  fs::remove(dir / "setup.exe");
  const Outcome refused = Sfxpack({"build", (dir / "manifest.toml").string(), "-o",
                                   (dir / "setup.exe").string(), "--stub",
                                   (dir / "stub.exe").string(), "--werror"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("sfxpack: error: "));
  EXPECT_THAT(refused.err, HasSubstr("title: needs 4 lines"));
  EXPECT_THAT(refused.err, Not(HasSubstr("warning")));
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
}

TEST(SfxpackBuild, TheCommandLineLevelWinsOverTheManifests) {
  ScratchDir dir;
  MakeProject(dir);
  // Text on which the two levels give different blocks.
  std::string words;
  uint32_t seed = 1;
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245u + 12345u;
    static const char* const kWords[] = {"north ", "bridge ", "stone ", "old ", "path ",
                                         "forest ", "the ", "river "};
    words += kWords[(seed >> 16) % 8];
  }
  WriteFile(dir / "payload/docs/manual.txt", words);
  // Each under the name the builds below use (the version resource holds it).
  ASSERT_EQ(BuildProject(dir, "x.exe", "best").code, 0);
  fs::rename(dir / "x.exe", dir / "best.exe");
  ASSERT_EQ(BuildProject(dir, "x.exe", "fast").code, 0);
  fs::rename(dir / "x.exe", dir / "fast.exe");
  ASSERT_NE(ReadBytes(dir / "best.exe"), ReadBytes(dir / "fast.exe"));
  const std::string manifest = ReadFile(dir / "manifest.toml");
  auto build = [&](const std::string& manifestLevel, const std::string& level) {
    WriteFile(dir / "manifest.toml",
              (manifestLevel.empty() ? "" : "level = \"" + manifestLevel + "\"\n") + manifest);
    std::vector<std::string> args = {"build", (dir / "manifest.toml").string(), "-o",
                                     (dir / "x.exe").string(), "--stub",
                                     (dir / "stub.exe").string()};
    if (!level.empty()) args.insert(args.end(), {"--level", level});
    EXPECT_EQ(Sfxpack(args).code, 0);
    return ReadBytes(dir / "x.exe");
  };
  EXPECT_EQ(build("", ""), ReadBytes(dir / "best.exe"));
  EXPECT_EQ(build("fast", ""), ReadBytes(dir / "fast.exe"));
  EXPECT_EQ(build("best", ""), ReadBytes(dir / "best.exe"));
  EXPECT_EQ(build("fast", "best"), ReadBytes(dir / "best.exe"));
  EXPECT_EQ(build("best", "fast"), ReadBytes(dir / "fast.exe"));
}

TEST(SfxpackList, AManifestShowsItsFilesAndWhatWasExcluded) {
  ScratchDir dir;
  MakeFolderProject(dir);
  WriteFile(dir / "payload/.git/HEAD", "ref");
  WriteFile(dir / "payload/data/Thumbs.db", "thumbs");
  WriteFile(dir / "payload/data/draft.psd", "psd");
  WriteFile(dir / "manifest.toml",
            "level = \"fast\"\n[files]\nfolder = \"payload\"\nexclude = [\"*.psd\"]\n");
  ScopedDialogFont classWidths;
  const Outcome run = Sfxpack({"list", (dir / "manifest.toml").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, (dir / "manifest.toml").string() +
                         ": 2 files, level fast, 3 left out by exclude patterns\n"
                         "install time: about 2 s (2 s of pauses, one second after each of 2 "
                         "entries; under 1 s to decode and write 3007 bytes at 80 MB/s)\n"
                         "installer: version 0.0.0.0; icon the stub's own\n" +
                         kEmptyTextsLayout +
                         "        size  compress  skip  path\n"
                         "        3000  yes       no    data/map.dat\n"
                         "           7  yes       no    readme.txt\n"
                         "excluded  .git/  (pattern .git/)\n"
                         "excluded  data/Thumbs.db  (pattern Thumbs.db)\n"
                         "excluded  data/draft.psd  (pattern *.psd)\n");
  // The build says how many it left out, and where to see them.
  const Outcome build = Sfxpack({"build", (dir / "manifest.toml").string(), "-o",
                                 (dir / "setup.exe").string(), "--stub",
                                 (dir / "stub.exe").string()});
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_THAT(build.out, HasSubstr("; 3 excluded (sfxpack list "));
  const Outcome installer = Sfxpack({"list", (dir / "setup.exe").string()});
  EXPECT_THAT(installer.out, HasSubstr("entries:          2\n"));
}

// A manifest inside its own payload folder is left out of the package, with
// a warning on the folder's line (an error with --werror); an exclude
// pattern for it leaves it out quietly.
TEST(SfxpackList, AManifestInItsOwnPayloadFolderIsLeftOutWithAWarning) {
  struct Case {
    const char* manifest;  // where the manifest is, below the scratch folder
    const char* text;
    const char* warning;  // null: none
    const char* listed;   // what list shows of the manifest: an excluded line or nothing
  };
  const Case cases[] = {
      {"payload/manifest.toml", "\n[files]\nfolder = \".\"\n",
       "manifest.toml:3: [files] folder: 'manifest.toml' is this manifest and is left out", ""},
      {"payload/tools/m.toml", "[files]\nfolder = \"..\"\n",
       "m.toml:2: [files] folder: 'tools/m.toml' is this manifest and is left out", ""},
      {"payload/manifest.toml", "[files]\nfolder = \".\"\nexclude = [\"manifest.toml\"]\n",
       nullptr, "excluded  manifest.toml  (pattern manifest.toml)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest + std::string(" ") + c.text);
    ScratchDir dir;
    WriteFile(dir / "payload/readme.txt", "hello\r\n");
    WriteFile(dir / c.manifest, c.text);
    WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
    const std::string manifest = (dir / c.manifest).string();
    const Outcome list = Sfxpack({"list", manifest});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("  yes       no    readme.txt\n"));
    EXPECT_THAT(list.out, Not(HasSubstr("no    " + fs::path(c.manifest).filename().string())));
    EXPECT_THAT(list.out, HasSubstr(c.listed));
    const Outcome build = Sfxpack({"build", manifest, "-o", (dir / "setup.exe").string(),
                                   "--stub", (dir / "stub.exe").string()});
    ASSERT_EQ(build.code, 0) << build.err;
    const Outcome installer = Sfxpack({"list", (dir / "setup.exe").string()});
    EXPECT_THAT(installer.out, HasSubstr("entries:          1\n"));
    const Outcome strict = Sfxpack({"build", manifest, "-o", (dir / "strict.exe").string(),
                                    "--stub", (dir / "stub.exe").string(), "--werror"});
    if (c.warning) {
      EXPECT_THAT(build.err, HasSubstr(std::string("sfxpack: warning: ")));
      EXPECT_THAT(build.err, HasSubstr(c.warning));
      EXPECT_EQ(strict.code, 1);
      EXPECT_THAT(strict.err, HasSubstr(c.warning));
    } else {
      EXPECT_THAT(build.err, Not(HasSubstr("warning")));
      EXPECT_EQ(strict.code, 0) << strict.err;
    }
  }
}

TEST(SfxpackList, PrintsTheHeaderAndEveryEntry) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  ScopedDialogFont classWidths;
  const Outcome run = Sfxpack({"list", (dir / "setup.exe").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  package::PackageImage image;
  const auto file = ReadBytes(dir / "setup.exe");
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  const std::string packed = std::to_string(image.entries[1].packedSize);
  const std::string expected =
      "package offset:   " + std::to_string(image.packageOffset) + "\n" +
      u8"title:            \"テスト\"\n"
      u8"description:      \"一行目\\r\\n二行目\"\n"
      "program:          \"\"\n"
      "arguments:        \"\"\n"
      "host_product_key: \"DemoHost\"\n"
      "maker_key:        \"DemoMaker\"\n"
      "package_id:       \"Test1\"\n"
      "entries:          4\n"
      "integrity:        CRC-32 of the head and of 4 block(s); the head matches\n"
      "signature:        none\n"
      // The version resource each build writes, and the stub's own icon.
      "version:          0.0.0.0\n"
      "  CompanyName:      \"DemoMaker\"\n"
      u8"  FileDescription:  \"テスト\"\n"
      "  FileVersion:      \"0.0.0.0\"\n"
      "  OriginalFilename: \"setup.exe\"\n"
      u8"  ProductName:      \"テスト\"\n"
      "  ProductVersion:   \"0.0.0.0\"\n"
      "icon:             32x32 4-bit, 16x16 4-bit\n"
      // The skipped entry is paused after but not written.
      "install time:     about 4 s (4 s of pauses, one second after each of 4 entries; under "
      "1 s to decode and write 9207 bytes at 80 MB/s)\n" +
      kLayoutHead + "194 pixels" + kLayoutFont +
      u8"title: 1 line in a box for 1\n"
      u8"  | テスト\n"
      u8"description: 2 lines in a box for 2\n"
      u8"  | 一行目\n"
      u8"  | 二行目\n"
      "        size       packed  method  skip  path\n"
      "           7            7  stored  no    readme.txt\n"
      "        9200 " + std::string(12 - packed.size(), ' ') + packed +
      "  lwc     no    docs\\manual.txt\n"
      "           0            0  stored  no    empty.dat\n"
      "           8            8  stored  yes   old\\old.dat\n";
  EXPECT_EQ(run.out, expected);
}

TEST(SfxpackVerify, AcceptsAGoodPackage) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const Outcome run = Sfxpack({"verify", (dir / "setup.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("ok, 4 entries"));
  EXPECT_EQ(run.err, "");
}

TEST(SfxpackVerify, ReportsDamageNamingTheEntry) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const std::vector<uint8_t> good = ReadBytes(dir / "setup.exe");
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(good.data(), good.size(), &image), package::ImageStatus::Ok);
  const size_t block = static_cast<size_t>(image.blockOffsets[1]);

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  {
    auto f = good;
    f[block + lwc::kMagicOffset] = 'X';
    cases.push_back({"magic", f, "docs\\manual.txt\": the block is not an LWC block"});
  }
  {
    auto f = good;
    const size_t length = block + lwc::kStreamLengthOffset;
    package::StoreLe32(&f[length], package::LoadLe32(&f[length]) + 1);
    cases.push_back({"stream length", f, "docs\\manual.txt\": the LWC block's header"});
  }
  {
    auto f = good;
    // A block that claims far more than its stream can hold.
    package::StoreLe32(&f[block + lwc::kUnpackedSizeOffset], 0xFFFFFFF0u);
    cases.push_back({"unpacked size", f, "docs\\manual.txt\": the LWC stream is damaged"});
  }
  {
    auto f = good;
    // The stream cut short: items run past its end, or the sizes disagree.
    for (size_t i = block + lwc::kBlockHeaderSize; i < block + image.entries[1].packedSize; ++i) f[i] = 0xFF;
    cases.push_back({"stream", f, "docs\\manual.txt\": the LWC stream is damaged"});
  }
  {
    auto f = good;
    const size_t entry = image.packageOffset + package::kPackageHeaderSize + 4;
    f[entry + 0] = '.';
    f[entry + 1] = '.';
    f[entry + 2] = '\\';
    cases.push_back({"path", f, "contains a '..' component"});
  }
  {
    auto f = good;
    const size_t last = image.packageOffset + package::kPackageHeaderSize + 4 + 3 * package::kEntrySize;
    package::StoreLe32(&f[last + 260], package::LoadLe32(&f[last + 260]) + 1);  // packed size
    cases.push_back({"block past end", f, "old\\old.dat\": the data block runs past the end"});
  }
  {
    auto f = good;
    // Bytes between the record and the trailer: the record no longer ends
    // at the trailer, so it is not one, and the 3 bytes, the 4 block CRCs
    // and the 32-byte footer lie between the last block and the trailer.
    f.insert(f.end() - 4, 3, 0);
    cases.push_back({"gap", f, "51 bytes lie between the last data block and the trailer"});
  }
  for (fixture::Damage d : {fixture::Damage::OffsetIs100, fixture::Damage::OffsetBeyondFile,
                            fixture::Damage::OffsetAtFileLength, fixture::Damage::EntryCountZero,
                            fixture::Damage::TableRunsPastEnd, fixture::Damage::TitleUnterminated,
                            fixture::Damage::EntryPathUnterminated})
    cases.push_back({"trailer/table", fixture::MakeDamaged(good, d), "holds no valid package"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "bad.exe", c.file);
    const Outcome run = Sfxpack({"verify", (dir / "bad.exe").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_THAT(run.out, Not(HasSubstr("ok")));
  }
}

TEST(SfxpackVerify, ASizeFieldThatDiffersFromTheExpansionIsOnlyAWarning) {
  ScratchDir dir;
  const package::BuiltEntry big = fixture::WithSizeField(
      fixture::Entry("big.txt", std::vector<uint8_t>(5000, 'a'), package::Compression::Fast), 7);
  WriteBytes(dir / "setup.exe",
             fixture::BuildPackage(fixture::MakeFakeStub(200), package::PackageHeader{}, {big}));
  const Outcome run = Sfxpack({"verify", (dir / "setup.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: entry 1 \"big.txt\": the size field says 7 bytes, the "
                                 "block expands to 5000"));
}

// An entry the installer would refuse (Windows would open a device, or drop
// the name's last dot) makes the package fail verification, naming why.
TEST(SfxpackVerify, AnEntryTheInstallerWouldRefuseIsAProblem) {
  const struct {
    const char* path;
    const char* why;
  } cases[] = {
      {"sub\\CON.txt", "a component named after the device CON"},
      {"readme.", "ends in a dot or a blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScratchDir dir;
    std::vector<package::EntrySpec> specs(1);
    specs[0].relativePath = c.path;
    specs[0].data = {'x'};
    WriteBytes(dir / "setup.exe", fixture::BuildPackage(fixture::MakeFakeStub(200), {}, specs));
    const Outcome run = Sfxpack({"verify", (dir / "setup.exe").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.why));
  }
}

TEST(SfxpackExtract, WritesEveryEntryButTheSkippedOnes) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const Outcome run = Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "out/readme.txt"), ReadFile(dir / "payload/readme.txt"));
  EXPECT_EQ(ReadFile(dir / "out/docs/manual.txt"), ReadFile(dir / "payload/docs/manual.txt"));
  EXPECT_TRUE(fs::is_regular_file(dir / "out/empty.dat"));
  EXPECT_EQ(fs::file_size(dir / "out/empty.dat"), 0u);
  EXPECT_FALSE(fs::exists(dir / "out/old"));
  EXPECT_EQ(run.out,
            "extracted  readme.txt (7 bytes)\n"
            "extracted  docs\\manual.txt (9200 bytes)\n"
            "extracted  empty.dat (0 bytes)\n"
            "skipped    old\\old.dat\n");
}

TEST(SfxpackExtract, SplitsPathsByCharacterNotByByte) {
  // 表 is 0x95 0x5C in code page 932: its second byte is a backslash.
  ScratchDir dir;
  std::vector<package::EntrySpec> specs(1);
  specs[0].relativePath = "表\\ソフト.txt";
  specs[0].data = {'o', 'k'};
  WriteBytes(dir / "setup.exe", fixture::BuildPackage(fixture::MakeFakeStub(200), {}, specs));
  const Outcome run = Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / u8"out/表/ソフト.txt"), "ok");
}

TEST(SfxpackExtract, NeverWritesOutsideTheFolder) {
  const std::string badPaths[] = {
      "..\\evil.txt", "\\evil.txt", "/evil.txt",  "C:evil.txt",       "C:\\evil.txt",
      "a\\..\\..\\evil.txt", "a/../../evil.txt", "a\\\\evil.txt", ".\\evil.txt", "..",
      // What Windows takes for a device or another name than the text.
      "CON", "sub\\nul.txt", "COM1.dat", "evil.", "sub \\evil.txt", "a|b.txt",
  };
  for (const std::string& bad : badPaths) {
    SCOPED_TRACE(bad);
    ScratchDir dir;
    std::vector<package::EntrySpec> specs(2);
    specs[0].relativePath = "good.txt";  // comes first, yet is not written either
    specs[0].data = {'g'};
    specs[1].relativePath = bad;
    specs[1].data = {'e', 'v', 'i', 'l'};
    WriteBytes(dir / "setup.exe", fixture::BuildPackage(fixture::MakeFakeStub(200), {}, specs));
    const Outcome run =
        Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "deep/out").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("entry 2"));
    EXPECT_THAT(run.err, HasSubstr("nothing extracted"));
    EXPECT_FALSE(fs::exists(dir / "deep/out"));
    EXPECT_FALSE(fs::exists(dir / "deep/evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  }
}

TEST(SfxpackExtract, DoesNotFollowASymbolicLinkOutOfTheFolder) {
  ScratchDir dir;
  std::vector<package::EntrySpec> specs(1);
  specs[0].relativePath = "link\\evil.txt";
  specs[0].data = {'e'};
  WriteBytes(dir / "setup.exe", fixture::BuildPackage(fixture::MakeFakeStub(200), {}, specs));
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "out/link");
  const Outcome run = Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "out").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("symbolic link"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/evil.txt"));
}

TEST(SfxpackExtract, ADamagedBlockFailsItsEntryOnly) {
  ScratchDir dir;
  const std::vector<package::BuiltEntry> entries = {
      // An LWC block whose header is cut short, for 100 bytes of data.
      fixture::RawEntry("bad.dat", {'L', 'W', 'C', 0x1A, 1, 0, 0, 0}, 100),
      fixture::StoredEntry("good.dat", "g"),
  };
  WriteBytes(dir / "setup.exe",
             fixture::BuildPackage(fixture::MakeFakeStub(200), package::PackageHeader{}, entries));
  const Outcome run = Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "out").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("entry 1 \"bad.dat\""));
  EXPECT_FALSE(fs::exists(dir / "out/bad.dat"));
  EXPECT_EQ(ReadFile(dir / "out/good.dat"), "g");
}

TEST(SfxpackCommandLine, ExitCodes) {
  EXPECT_EQ(Sfxpack({}).code, 2);
  EXPECT_EQ(Sfxpack({"pack"}).code, 2);
  EXPECT_EQ(Sfxpack({"list"}).code, 2);
  EXPECT_EQ(Sfxpack({"extract", "setup.exe"}).code, 2);
  EXPECT_EQ(Sfxpack({"build", "m.toml"}).code, 2);  // no -o
  EXPECT_EQ(Sfxpack({"build", "m.toml", "-o", "x.exe", "--level", "max"}).code, 2);
  const Outcome help = Sfxpack({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, HasSubstr("verify"));
  const Outcome buildHelp = Sfxpack({"build", "--help"});
  EXPECT_EQ(buildHelp.code, 0);
  EXPECT_THAT(buildHelp.out, HasSubstr("--stub"));
  const Outcome missing = Sfxpack({"list", "/nonexistent/setup.exe"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err,
            "sfxpack: error: cannot open '/nonexistent/setup.exe': No such file or directory\n");
  const Outcome version = Sfxpack({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("sfxpack 0."));
  // Every error line, the command line's own too, names the tool.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack"}, {"build", "m.toml"}, {"verify", "/nonexistent"},
        {"extract", "/nonexistent", "/tmp/x"}, {"build", "/nonexistent.toml", "-o", "x.exe"}}) {
    const Outcome run = Sfxpack(args);
    EXPECT_THAT(run.err, ::testing::StartsWith("sfxpack: error: ")) << run.err;
  }
}

// A word that is no command, or an option that is none, is named.
TEST(SfxpackCommandLine, NamesAnUnknownCommandOrOption) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"frob"}, "sfxpack: error: unknown command 'frob'\n"},
      {{"frob", "setup.exe"}, "sfxpack: error: unknown command 'frob'\n"},
      {{"-q", "verfy", "setup.exe"}, "sfxpack: error: unknown command 'verfy'\n"},
      {{"-V"}, "sfxpack: error: unknown option '-V'\n"},
      {{}, "sfxpack: error: A subcommand is required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome run = Sfxpack(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, std::string(c.message) + "Run with --help for more information.\n");
  }
}

TEST(SfxpackCommandLine, TheExecutableRunsTheSameCommands) {
  auto status = [](const std::string& args) {
    const int s = std::system((std::string(SFXPACK_EXE) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  };
  EXPECT_EQ(status("--help"), 0);
  EXPECT_EQ(status(""), 2);
  EXPECT_EQ(status("verify /nonexistent/setup.exe"), 1);
}

TEST(SfxpackDemo, TheBundledDemoBuildsVerifiesAndExtracts) {
  ScratchDir dir;
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const fs::path demo = SFXPACK_DEMO_DIR;
  const Outcome build = Sfxpack({"build", (demo / "manifest.toml").string(), "-o",
                             (dir / "demo.exe").string(), "--stub", (dir / "stub.exe").string()});
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_EQ(build.err, "");  // no warnings either

  const Outcome list = Sfxpack({"list", (dir / "demo.exe").string()});
  ASSERT_EQ(list.code, 0);
  EXPECT_THAT(list.out, HasSubstr("host_product_key: \"DemoHost\""));
  EXPECT_THAT(list.out, HasSubstr("maker_key:        \"DemoMaker\""));
  EXPECT_THAT(list.out, HasSubstr("package_id:       \"DemoAddon1\""));
  EXPECT_THAT(list.out, HasSubstr(u8"lwc     no    データ\\説明書.txt"));

  EXPECT_EQ(Sfxpack({"verify", (dir / "demo.exe").string()}).code, 0);
  ASSERT_EQ(Sfxpack({"extract", (dir / "demo.exe").string(), (dir / "out").string()}).code, 0);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(demo / "payload")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path relative = entry.path().lexically_relative(demo / "payload");
    EXPECT_EQ(ReadFile(dir.path() / "out" / relative), ReadFile(entry.path())) << relative;
  }
  EXPECT_GE(files, 4u);
}

}  // namespace
}  // namespace sfxpack
