// An interrupted build leaves nothing beside its output: SIGINT (Ctrl-C)
// while the installer is written, SIGTERM while the signing command runs.
// A build killed outright leaves its temporary file, which the next build
// names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sfxpack_test_util.h"
#include "support/pe_stub_fixture.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::ScratchDir;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A project of one stored file of `bytes` (sparse, so that it costs no disk
// to make), an old installer in place.
struct Project {
  ScratchDir dir;
  explicit Project(uint64_t bytes) {
    WriteFile(dir / "payload/big.bin", "");
    fs::resize_file(dir / "payload/big.bin", bytes);
    WriteFile(dir / "manifest.toml", "title = \"Big\"\n[[file]]\nsource = \"payload/big.bin\"\n"
                                     "path = \"big.bin\"\ncompress = false\n");
    WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
    WriteFile(dir / "setup.exe", "the old installer");
  }
  // Starts sfxpack build; its standard streams go to `log`.
  pid_t Start(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {SFXPACK_EXE, "build", (dir / "manifest.toml").string(), "-o",
                                     (dir / "setup.exe").string(), "--stub",
                                     (dir / "stub.exe").string(), "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string log = (dir.path().parent_path() / (dir.path().filename().string() + ".log"));
    const pid_t child = fork();
    if (child == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SFXPACK_EXE, argv.data());
      _exit(98);
    }
    return child;
  }
  // Waits up to a minute for a file beside the output whose name holds
  // `part`; false at once when the process `build` (if given) has ended
  // meanwhile, with its status in `*ended`.
  bool AwaitBeside(const std::string& part, pid_t build = 0, int* ended = nullptr) const {
    for (int i = 0; i < 60000; ++i) {
      for (const std::string& name : Names(dir.path()))
        if (name.find(part) != std::string::npos) return true;
      if (build != 0 && waitpid(build, ended, WNOHANG) == build) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

const std::vector<std::string> kSource = {"manifest.toml", "payload", "setup.exe", "stub.exe"};

int EndingSignal(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(Interrupt, CtrlCWhileA300MbInstallerIsWrittenLeavesNoFile) {
  // The write takes a fraction of a second: on a loaded machine the build
  // may finish before the signal arrives, and that attempt shows nothing.
  for (int attempt = 1;; ++attempt) {
    Project p(300u << 20);
    const pid_t build = p.Start();
    int status = -1;
    const bool seen = p.AwaitBeside("setup.exe.part-", build, &status);
    const bool finished = !seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (finished && attempt < 5) continue;
    ASSERT_TRUE(seen) << "the build wrote no temporary file";
    kill(build, SIGINT);
    const int ending = EndingSignal(build);
    if (ending == 0 && attempt < 5) continue;
    // The build ends by the signal, as a shell expects of Ctrl-C.
    EXPECT_EQ(ending, SIGINT);
    EXPECT_EQ(Names(p.dir.path()), kSource);
    EXPECT_EQ(sfxpack_test::ReadFile(p.dir / "setup.exe"), "the old installer");
    break;
  }
}

TEST(Interrupt, SigtermWhileTheSigningCommandRunsEndsItAndLeavesNoFile) {
  Project p(1u << 20);
  ScratchDir elsewhere;
  const fs::path started = elsewhere / "started";
  // Copies the file, then waits (an in-place signer: {in} is a second copy).
  const pid_t build = p.Start(
      {"--sign", "sh -c 'echo > " + started.string() + "; exec sleep 30' sh {in}"});
  for (int i = 0; i < 60000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(started)) << "the signing command did not start";
  // Both copies exist while the signer runs.
  EXPECT_EQ(Names(p.dir.path()).size(), kSource.size() + 2);
  const auto before = std::chrono::steady_clock::now();
  kill(build, SIGTERM);
  EXPECT_EQ(EndingSignal(build), SIGTERM);
  // The signer was ended, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  EXPECT_EQ(Names(p.dir.path()), kSource);
}

TEST(Interrupt, ATemporaryFileOfAKilledBuildIsNamedByTheNextBuild) {
  // The pid of a process that has ended.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  Project p(1000);
  const std::string stale = "setup.exe.part-" + std::to_string(gone) + "-0";
  WriteFile(p.dir / stale, "half an installer");
  // A temporary file of a build that still runs (this test's process), and
  // names that only look alike, are not named.
  WriteFile(p.dir / ("setup.exe.signed-" + std::to_string(getpid()) + "-0"), "busy");
  WriteFile(p.dir / "setup.exe.part-x-0", "");
  WriteFile(p.dir / "setup.exe.part-12", "");
  const sfxpack_test::Outcome run =
      sfxpack_test::Sfxpack({"build", (p.dir / "manifest.toml").string(), "-o",
                             (p.dir / "setup.exe").string(), "--stub", (p.dir / "stub.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "sfxpack: warning: '" + (p.dir / stale).string() +
                         "' is left over from a build that was stopped (its process no longer "
                         "runs); remove it\n");
  EXPECT_TRUE(fs::exists(p.dir / stale));
}

}  // namespace
}  // namespace sfxpack
