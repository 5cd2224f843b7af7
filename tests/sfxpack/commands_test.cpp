// The sfxpack commands end to end: build, list, verify, extract, and the
// command line's exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "package/package_image.h"
#include "package/package_writer.h"
#include "sfxpack_test_util.h"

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
  WriteBytes(dir / "stub.exe", package::MakeFakeStub(512));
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
    const Outcome a = BuildProject(dir, "a.exe", level);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_THAT(a.out, HasSubstr("4 entries"));
    const Outcome b = BuildProject(dir, "b.exe", level);
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(ReadBytes(dir / "a.exe"), ReadBytes(dir / "b.exe"));
    EXPECT_FALSE(fs::exists(dir / "a.exe.part"));
  }
}

TEST(SfxpackBuild, WritesTheEntriesAsTheInstallerReadsThem) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const std::vector<uint8_t> file = ReadBytes(dir / "setup.exe");
  const std::vector<uint8_t> stub = ReadBytes(dir / "stub.exe");
  ASSERT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  EXPECT_EQ(image.packageOffset, 512u);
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
  WriteBytes(dir / "stub.exe", package::MakeFakeStub(100));
  const Outcome run = BuildProject(dir, "setup.exe");
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("100 or less"));
  EXPECT_FALSE(fs::exists(dir / "setup.exe"));
  WriteBytes(dir / "stub.exe", package::MakeFakeStub(101));
  EXPECT_EQ(BuildProject(dir, "setup.exe").code, 0);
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

TEST(SfxpackBuild, ShowsProgressOnlyForLargeInputs) {
  ScratchDir dir;
  WriteFile(dir / "big.bin", std::string(kProgressThreshold, 'b'));
  WriteFile(dir / "manifest.toml",
            "[[file]]\nsource = \"big.bin\"\npath = \"big.bin\"\ncompress = false\n");
  WriteBytes(dir / "stub.exe", package::MakeFakeStub(512));
  const Outcome run = BuildProject(dir, "setup.exe");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("\rsfxpack: packing 0/1 files, 0.0/8.0 MiB (0%): big.bin"));
  EXPECT_THAT(run.err, HasSubstr("\rsfxpack: packing 1/1 files, 8.0/8.0 MiB (100%)"));
  EXPECT_EQ(run.err.back(), '\n');
}

TEST(SfxpackList, PrintsTheHeaderAndEveryEntry) {
  ScratchDir dir;
  MakeProject(dir);
  ASSERT_EQ(BuildProject(dir, "setup.exe").code, 0);
  const Outcome run = Sfxpack({"list", (dir / "setup.exe").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  package::PackageImage image;
  const auto file = ReadBytes(dir / "setup.exe");
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  const std::string packed = std::to_string(image.entries[1].packedSize);
  const std::string expected =
      std::string("package offset:   512\n") +
      u8"title:            \"テスト\"\n"
      u8"description:      \"一行目\\r\\n二行目\"\n"
      "program:          \"\"\n"
      "arguments:        \"\"\n"
      "host_product_key: \"DemoHost\"\n"
      "maker_key:        \"DemoMaker\"\n"
      "package_id:       \"Test1\"\n"
      "entries:          4\n"
      "integrity:        CRC-32 of the head and of 4 block(s); the head matches\n"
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
    f[block] = 'X';  // the magic
    cases.push_back({"magic", f, "docs\\manual.txt\": the block is not an LWC block"});
  }
  {
    auto f = good;
    package::PutU32(&f, block + 8, package::GetU32(f, block + 8) + 1);  // stream length
    cases.push_back({"stream length", f, "docs\\manual.txt\": the LWC block's header"});
  }
  {
    auto f = good;
    // A block that claims far more than its stream can hold.
    package::PutU32(&f, block + 4, 0xFFFFFFF0u);
    cases.push_back({"unpacked size", f, "docs\\manual.txt\": the LWC stream is damaged"});
  }
  {
    auto f = good;
    // The stream cut short: items run past its end, or the sizes disagree.
    for (size_t i = block + 268; i < block + image.entries[1].packedSize; ++i) f[i] = 0xFF;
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
    package::PutU32(&f, last + 260, package::GetU32(f, last + 260) + 1);  // packed size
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
  for (package::Damage d : {package::Damage::OffsetIs100, package::Damage::OffsetBeyondFile,
                            package::Damage::OffsetAtFileLength, package::Damage::EntryCountZero,
                            package::Damage::TableRunsPastEnd})
    cases.push_back({"trailer/table", package::MakeDamaged(good, d), "holds no valid package"});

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
  std::vector<package::EntrySpec> specs(1);
  specs[0].relativePath = "big.txt";
  specs[0].data = std::vector<uint8_t>(5000, 'a');
  specs[0].compression = package::Compression::Fast;
  specs[0].sizeOverride = 7;
  WriteBytes(dir / "setup.exe", package::BuildPackage(package::MakeFakeStub(200), {}, specs));
  const Outcome run = Sfxpack({"verify", (dir / "setup.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: entry 1 \"big.txt\": the size field says 7 bytes, the "
                                 "block expands to 5000"));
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
  WriteBytes(dir / "setup.exe", package::BuildPackage(package::MakeFakeStub(200), {}, specs));
  const Outcome run = Sfxpack({"extract", (dir / "setup.exe").string(), (dir / "out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / u8"out/表/ソフト.txt"), "ok");
}

TEST(SfxpackExtract, NeverWritesOutsideTheFolder) {
  const std::string badPaths[] = {
      "..\\evil.txt", "\\evil.txt", "/evil.txt",  "C:evil.txt",       "C:\\evil.txt",
      "a\\..\\..\\evil.txt", "a/../../evil.txt", "a\\\\evil.txt", ".\\evil.txt", "..",
  };
  for (const std::string& bad : badPaths) {
    SCOPED_TRACE(bad);
    ScratchDir dir;
    std::vector<package::EntrySpec> specs(2);
    specs[0].relativePath = "good.txt";  // comes first, yet is not written either
    specs[0].data = {'g'};
    specs[1].relativePath = bad;
    specs[1].data = {'e', 'v', 'i', 'l'};
    WriteBytes(dir / "setup.exe", package::BuildPackage(package::MakeFakeStub(200), {}, specs));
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
  WriteBytes(dir / "setup.exe", package::BuildPackage(package::MakeFakeStub(200), {}, specs));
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
  std::vector<package::EntrySpec> specs(2);
  specs[0].relativePath = "bad.dat";
  specs[0].data = std::vector<uint8_t>(100, 'x');
  specs[0].rawBlock = std::vector<uint8_t>{'L', 'W', 'C', 0x1A, 1, 0, 0, 0};  // header cut short
  specs[1].relativePath = "good.dat";
  specs[1].data = {'g'};
  WriteBytes(dir / "setup.exe", package::BuildPackage(package::MakeFakeStub(200), {}, specs));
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
  EXPECT_THAT(missing.err, HasSubstr("cannot open"));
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
  WriteBytes(dir / "stub.exe", package::MakeFakeStub(4096));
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
