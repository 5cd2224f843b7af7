// Faults that build finds before it reads a file, or that it names right:
// files larger than an entry or an installer holds (from their sizes), a
// file that changes during the build, a folder or file that cannot be
// read, and an installer that was cut short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "package/writer/package_image.h"
#include "package/writer/package_writer.h"
#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::Outcome;
using sfxpack_test::ReadBytes;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;

// A file of `size` bytes that takes no room on the disk (a sparse file).
void MakeLargeFile(const fs::path& path, uint64_t size) {
  WriteFile(path, "");
  fs::resize_file(path, size);
}

// Runs build in-process with `hook` called around every file's read.
Outcome Build(const ScratchDir& dir, std::vector<std::string> extra = {},
              std::function<void(size_t, bool)> hook = {}) {
  BuildOptions options;
  options.manifest = dir / "m.toml";
  options.output = dir / "setup.exe";
  options.stub = dir / "stub.exe";
  options.warningsAreErrors = !extra.empty() && extra[0] == "--werror";
  options.fileHook = std::move(hook);
  std::ostringstream out, err;
  Outcome run;
  run.code = RunBuild(options, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(EarlyFaults, SizesBeyondWhatAnEntryOrAnInstallerHoldsAreFoundBeforeReading) {
  constexpr uint64_t kMax = 0xFFFFFFFFu;
  // The head of a one-entry package with its integrity record, and the stub.
  const uint64_t head = 1244 + 4 + 276 + 36 + 4, stub = test_support::MakeStubWithResources().size();
  struct Case {
    const char* what;
    std::string manifest;
    uint64_t size;     // of big.bin (p/sub/big.bin for the folder)
    bool werror;
    std::string err;   // after "sfxpack: error: M"
    bool secondInFolder = false;  // p/a.bin of the same size beside p/sub/big.bin
  };
  const Case cases[] = {
      {"a listed file", "[[file]]\nsource = \"big.bin\"\npath = \"big.bin\"\n", kMax + 1, false,
       ":2: [[file]] #1: source 'big.bin' is 4294967296 bytes; an entry holds at most "
       "4294967295 (4 GiB less one byte)"},
      {"a file of the folder", "title = \"t\"\n[files]\nfolder = \"p\"\n", kMax + 1, false,
       ":3: [files] folder: 'sub/big.bin' is 4294967296 bytes; an entry holds at most "
       "4294967295 (4 GiB less one byte)"},
      {"a stored file that fits an entry, not an installer",
       "[[file]]\nsource = \"big.bin\"\npath = \"big.bin\"\ncompress = false\n", kMax, false,
       ":1: files: the installer would be at least " + std::to_string(stub + head + kMax) +
           " bytes (4294967295 of them files stored as they are, with compress = false), more "
           "than the 4294967295 (4 GiB less one byte) an installer holds"},
      {"a compressed one, with --werror", "[files]\nfolder = \"p\"\n", kMax, true,
       ":2: files: the files, the stub and the package's head come to " +
           std::to_string(stub + head + kMax) +
           " bytes, more than the 4294967295 (4 GiB less one byte) an installer holds: it is "
           "built only if compression brings it below, which is known once every file is "
           "packed [--werror]"},
      // Each file fits an entry, but not the two: compressed or not, the
      // entries to install must total less than 4 GiB.
      {"two listed files of 2.6 GB",
       "[[file]]\nsource = \"big.bin\"\npath = \"a.bin\"\n"
       "[[file]]\nsource = \"big.bin\"\npath = \"b.bin\"\n",
       2'600'000'000u, false,
       ":5: [[file]] #2: the files to install come to 5200000000 bytes (source 'big.bin' passes "
       "the limit), more than the 4294967295 (4 GiB less one byte) that the entries of one "
       "package may total: the format counts their sizes in 32 bits, whatever compression "
       "does; split them over several packages"},
      {"two files of the folder of 2.6 GB",
       "[files]\nfolder = \"p\"\n", 2'600'000'000u, false,
       ":2: [files] folder: the files to install come to 5200000000 bytes ('sub/big.bin' passes "
       "the limit), more than the 4294967295 (4 GiB less one byte) that the entries of one "
       "package may total: the format counts their sizes in 32 bits, whatever compression "
       "does; split them over several packages",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
    WriteFile(dir / "m.toml", c.manifest);
    MakeLargeFile(dir / "big.bin", c.size);
    MakeLargeFile(dir / "p/sub/big.bin", c.size);
    if (c.secondInFolder) MakeLargeFile(dir / "p/a.bin", c.size);
    size_t reads = 0;
    std::mutex lock;
    const Outcome run = Build(dir, c.werror ? std::vector<std::string>{"--werror"}
                                            : std::vector<std::string>{},
                              [&](size_t, bool) {
                                std::lock_guard<std::mutex> hold(lock);
                                ++reads;
                              });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "sfxpack: error: " + (dir / "m.toml").string() + c.err + "\n");
    EXPECT_EQ(reads, 0u);  // refused from the sizes alone
    EXPECT_FALSE(fs::exists(dir / "setup.exe"));
  }
}

TEST(EarlyFaults, AFileThatChangesDuringTheBuildIsAnErrorNamingIt) {
  struct Case {
    const char* what;
    bool afterRead;
    std::function<void(const fs::path&)> change;
    std::string error;  // after "M:3: [[file]] #1: source 'a.txt' "
  };
  const Case cases[] = {
      {"grows before it is read", false,
       [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; },
       "changed during the build (its size went from 5 to 9 bytes); nothing written: build again "
       "once it is complete"},
      {"shrinks before it is read", false, [](const fs::path& p) { fs::resize_file(p, 2); },
       "changed during the build (its size went from 5 to 2 bytes); nothing written: build again "
       "once it is complete"},
      {"is touched once read", true,
       [](const fs::path& p) {
         fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
       },
       "changed during the build (its modification time changed); nothing written: build again "
       "once it is complete"},
      {"is removed once read", true, [](const fs::path& p) { fs::remove(p); },
       "can no longer be read (No such file or directory); nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
    WriteFile(dir / "a.txt", "first");
    WriteFile(dir / "b.txt", "second");
    WriteFile(dir / "setup.exe", "the old installer");
    WriteFile(dir / "m.toml",
              "[[file]]\npath = \"a.txt\"\nsource = \"a.txt\"\n"
              "[[file]]\npath = \"b.txt\"\nsource = \"b.txt\"\n");
    const Outcome run = Build(dir, {}, [&](size_t entry, bool read) {
      if (entry == 0 && read == c.afterRead) c.change(dir / "a.txt");
    });
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "sfxpack: error: " + (dir / "m.toml").string() +
                           ":3: [[file]] #1: source 'a.txt' " + c.error + "\n");
    EXPECT_EQ(sfxpack_test::ReadFile(dir / "setup.exe"), "the old installer");
  }
}

// Runs the sfxpack executable with `args`; as root, as the user nobody, to
// whom a file or folder with no rights is closed (root reads everything).
Outcome RunWithoutRoot(const std::vector<std::string>& args) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    std::vector<const char*> argv = {SFXPACK_EXE};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(SFXPACK_EXE, const_cast<char* const*>(argv.data()));
    _exit(98);
  }
  close(pipeEnds[1]);
  Outcome run;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(EarlyFaults, TheUnreadableFolderOrFileItselfIsNamed) {
  ScratchDir dir;
  WriteFile(dir / "m.toml", "\n[files]\nfolder = \"p\"\n");
  WriteFile(dir / "p/a.txt", "a");
  WriteFile(dir / "p/deep/locked/x.txt", "x");
  fs::permissions(dir / "p/deep/locked", fs::perms::none);
  const Outcome folder = RunWithoutRoot({"list", (dir / "m.toml").string()});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(folder.err, "sfxpack: error: " + (dir / "m.toml").string() +
                            ":3: [files] folder: cannot list '" +
                            (dir / "p/deep/locked").string() + "': Permission denied\n");
  fs::permissions(dir / "p/deep/locked", fs::perms::owner_all);
  fs::remove_all(dir / "p/deep");

  WriteFile(dir / "p/deep/secret.txt", "s");
  fs::permissions(dir / "p/deep/secret.txt", fs::perms::none);
  const Outcome file = RunWithoutRoot({"list", (dir / "m.toml").string()});
  EXPECT_EQ(file.code, 1);
  EXPECT_EQ(file.err, "sfxpack: error: " + (dir / "m.toml").string() +
                          ":3: [files] folder: 'deep/secret.txt' cannot be read: Permission "
                          "denied\n");
}

// A download or copy that stopped early ends in the middle of a block;
// whatever its last four bytes say, the message says it may be cut short.
TEST(EarlyFaults, AnInstallerCutShortIsSaidToBeMaybeCutShort) {
  ScratchDir dir;
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  std::string text;
  for (int i = 0; i < 2000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
  WriteFile(dir / "a.txt", text);
  WriteFile(dir / "m.toml", "[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\ncompress = false\n");
  ASSERT_EQ(Build(dir).code, 0);
  const std::vector<uint8_t> whole = ReadBytes(dir / "setup.exe");
  for (size_t length : {size_t{3}, size_t{600}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
    WriteBytes(dir / "cut.exe", cut);
    package::PackageImage image;
    const package::ImageStatus status = package::ReadPackageImage(cut.data(), cut.size(), &image);
    ASSERT_NE(status, package::ImageStatus::Ok);
    const std::string expected =
        "sfxpack: error: '" + (dir / "cut.exe").string() +
        "' holds no valid package: " + package::DescribeImageStatus(status) +
        "; the file may be cut short (a download or copy that did not finish): compare its " +
        std::to_string(length) + " bytes with the size of the original\n";
    for (const char* command : {"list", "verify"}) {
      const Outcome run = Sfxpack({command, (dir / "cut.exe").string()});
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, expected);
    }
  }
}

}  // namespace
}  // namespace sfxpack
