// The install-time estimate: one second's pause after every entry and the
// installed bytes at the installer's rate, the warnings it calls for, and
// where build and list say it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"
#include "tools/sfxpack/manifest/install_estimate.h"

namespace sfxpack {
namespace {

using sfxpack_test::Outcome;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

TEST(InstallEstimate, ThePausesAndTheBytesMakeTheTime) {
  struct Case {
    uint64_t entries;
    uint64_t bytes;
    const char* described;
  };
  const Case cases[] = {
      {4, 3647,
       "about 4 s (4 s of pauses, one second after each of 4 entries; under 1 s to decode and "
       "write 3647 bytes at 80 MB/s)"},
      {1, 200u << 20,
       "about 4 s (1 s of pauses, one second after each of 1 entry; 3 s to decode and write "
       "209715200 bytes at 80 MB/s)"},
      {5068, 123600000,
       "about 1 h 24 min (1 h 24 min of pauses, one second after each of 5068 entries; 2 s to "
       "decode and write 123600000 bytes at 80 MB/s)"},
      {90, 0,
       "about 1 min 30 s (1 min 30 s of pauses, one second after each of 90 entries; under 1 s "
       "to decode and write 0 bytes at 80 MB/s)"},
  };
  for (const Case& c : cases) {
    InstallEstimate e;
    e.entries = c.entries;
    e.bytes = c.bytes;
    EXPECT_EQ(DescribeEstimate(e), c.described);
  }
}

TEST(InstallEstimate, WarnsAboveFiveMinutesAndAboveTheProgressBarsSteps) {
  const std::string remedy =
      "; users take so long a run for a hung one: pack fewer, larger entries (an archive that "
      "the host application reads, or whatever else the host supports)";
  struct Case {
    uint64_t entries;
    uint64_t bytes;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {300, 0, {}},  // exactly five minutes
      {301, 0,
       {"the installer will take about 5 min 1 s (5 min 1 s of pauses, one second after each "
        "of 301 entries; under 1 s to decode and write 0 bytes at 80 MB/s), more than 5 min, "
        "most of it the pauses" + remedy}},
      // Long for its bytes, not its pauses.
      {10, 30'000'000'000u,
       {"the installer will take about 6 min 25 s (10 s of pauses, one second after each of 10 "
        "entries; 6 min 15 s to decode and write 30000000000 bytes at 80 MB/s), more than 5 "
        "min" + remedy}},
      {65536, 0,
       {"the installer will take about 18 h 12 min (18 h 12 min of pauses, one second after "
        "each of 65536 entries; under 1 s to decode and write 0 bytes at 80 MB/s), more than 5 "
        "min, most of it the pauses" + remedy,
        "has 65536 entries, more than the 65535 steps a progress bar counts on Windows 95: the "
        "bar moves one step every 2 entries, so that it stands still for 2 s at a time, and the "
        "pauses alone take 18 h 12 min"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    InstallEstimate e;
    e.entries = c.entries;
    e.bytes = c.bytes;
    EXPECT_EQ(EstimateWarnings(e), c.warnings);
  }
  InstallEstimate justFits;
  justFits.entries = 65535;
  EXPECT_EQ(EstimateWarnings(justFits).size(), 1u);  // the time only
}

// A folder of 301 small files: list and build of the manifest warn on the
// folder's line, the build's report and the installer's list give the
// estimate, and --werror refuses it.
TEST(InstallEstimate, BuildAndListSayItAndWarnOnTheFilesLine) {
  ScratchDir dir;
  for (int i = 0; i < 301; ++i) WriteFile(dir / ("p/f" + std::to_string(i) + ".txt"), "x");
  WriteFile(dir / "m.toml", "title = \"many\"\n[files]\nfolder = \"p\"\n");
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  const std::string m = (dir / "m.toml").string();
  const std::string described =
      "about 5 min 1 s (5 min 1 s of pauses, one second after each of 301 entries; under 1 s to "
      "decode and write 301 bytes at 80 MB/s)";
  const std::string warning = m + ":3: files: the installer will take " + described +
                              ", more than 5 min, most of it the pauses; users take so long a "
                              "run for a hung one: pack fewer, larger entries (an archive that "
                              "the host application reads, or whatever else the host supports)";

  const Outcome listed = Sfxpack({"list", m});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "sfxpack: warning: " + warning + "\n");
  EXPECT_THAT(listed.out, HasSubstr("\ninstall time: " + described + "\n"));

  const std::string setup = (dir / "setup.exe").string();
  const Outcome built = Sfxpack({"build", m, "-o", setup, "--stub", (dir / "stub.exe").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "sfxpack: warning: " + warning + "\n");
  EXPECT_THAT(built.out, HasSubstr("\ninstall time: " + described + "\n"));

  const Outcome installer = Sfxpack({"list", setup});
  ASSERT_EQ(installer.code, 0) << installer.err;
  EXPECT_THAT(installer.out, HasSubstr("\ninstall time:     " + described + "\n"));
  EXPECT_EQ(installer.err,
            "sfxpack: warning: " + setup + ": the installer will take " + described +
                ", more than 5 min, most of it the pauses; users take so long a run for a hung "
                "one: pack fewer, larger entries (an archive that the host application reads, "
                "or whatever else the host supports)\n");

  std::filesystem::remove(setup);
  const Outcome refused = Sfxpack(
      {"build", m, "-o", setup, "--stub", (dir / "stub.exe").string(), "--werror"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "sfxpack: error: " + warning + " [--werror]\n");
  EXPECT_FALSE(std::filesystem::exists(setup));
}

}  // namespace
}  // namespace sfxpack
