// CheckFreeSpace on the simulated Windows: the required space against the
// free space of the target folder's volume, by the query the version allows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "platform/sim/simulated_windows.h"
#include "support/install_job_setup.h"
#include "text/path_text.h"

namespace {

using Texts = std::vector<std::string>;

// The 64-bit operand keeps multiples such as 8 * kGiB from overflowing, which they would do in
// 32-bit arithmetic.
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint32_t kSkip = package::kSkipFlag;

// The two fields of an entry record that the space cases vary: size adds to the required total
// unless flags holds kSkip.
struct Entry {
  uint32_t size;
  uint32_t flags;
};

// Fills the job's head directly, without reading a package, so CheckFreeSpace can run on its own.
// The default target lies on D:, the drive the tests add to the machine and size themselves.
std::unique_ptr<InstallJob> JobWith(const std::vector<Entry>& entries,
                                    const char* targetFolder = "D:\\Host\\") {
  auto job = std::make_unique<InstallJob>("\"C:\\Setup\\inst.exe\"");
  package::PackageHead& head = InstallJobSetup::Head(*job);
  head.entryCount = static_cast<uint32_t>(entries.size());
  // The trailing () zeroes the records, so the fields not set below, such as the path, hold no
  // stray bytes. The head owns the table from here on.
  head.entries.reset(new package::PackageEntry[entries.size()]());
  for (size_t i = 0; i < entries.size(); ++i) {
    head.entries[i].size = entries[i].size;
    head.entries[i].packedSize = entries[i].size;
    head.entries[i].flags = entries[i].flags;
  }
  InstallJobSetup::TargetFolder(*job) = targetFolder;
  return job;
}

// Reads the machine's call counter, so ask it after CheckFreeSpace and before the test makes any
// query of its own.
bool UsedExtendedQuery(const sim::SimulatedWindows& m) {
  return m.CallCount(sim::Call::GetDiskFreeSpaceEx) > 0;
}
bool UsedClassicQuery(const sim::SimulatedWindows& m) {
  return m.CallCount(sim::Call::GetDiskFreeSpace) > 0;
}

// One row of a space table; result is what CheckFreeSpace must return, 1 when the run may go on
// and 0 when it is refused with a message.
struct SpaceCase {
  std::string name;
  platform::OsVersion version;
  uint64_t freeBytes;  // on drive D:
  std::vector<Entry> entries;
  int result;
};

// Gives each case a new machine, so messages and loaded modules left by one case cannot colour the
// next.
void RunSpaceCases(const std::vector<SpaceCase>& cases) {
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    // Declared after the machine and before the job, so destruction runs in reverse: the job goes
    // while the simulation is still installed, and the machine outlives both.
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    // 64 sectors of 512 bytes per cluster: 32 KiB clusters keep the
    // classic query's cluster count within 32 bits for large drives.
    machine.AddDrive('D', c.freeBytes, 512, 64);
    auto job = JobWith(c.entries);
    EXPECT_EQ(job->CheckFreeSpace(), c.result);
    // A refusal shows exactly one message and a pass shows none, so a repeated or needless message
    // fails the case too.
    EXPECT_EQ(machine.MessageTexts(), c.result == 1 ? Texts{} : Texts{kNoFreeSpace});
    for (const sim::MessageRecord& m : machine.messages) EXPECT_EQ(m.type, platform::kMbOk);
    // Holds for passes and refusals alike: a library loaded for the extended query must be given
    // back on either way out.
    EXPECT_EQ(machine.LoadedModules(), 0);
  }
}

// What the run takes: every file rounded up to whole clusters of 32 KiB,
// and the run's journal (one cluster for a few entries), strictly less than
// the free space. A count of bytes would let the small files through.
TEST(FreeSpace, TheRunsClustersMustBeLessThanTheFreeSpace) {
  constexpr uint32_t c = 32768;
  const uint64_t f = 64 * c;  // whole clusters, so both queries see it exactly
  auto files = [](int n, uint32_t size) { return std::vector<Entry>(n, Entry{size, 0}); };
  std::vector<SpaceCase> cases;
  for (auto [label, v] : {std::pair{"extended", sim::versions::WinXp},
                          std::pair{"classic", sim::versions::Win95}}) {
    std::string l = std::string(label) + ": ";
    cases.push_back({l + "62 clusters and the journal pass", v, f, {{62 * c, 0}}, 1});
    cases.push_back({l + "63 clusters and the journal fill it, refused", v, f, {{63 * c, 0}}, 0});
    cases.push_back({l + "one byte more than 62 clusters takes 63", v, f, {{62 * c + 1, 0}}, 0});
    cases.push_back({l + "62 files of one byte pass", v, f, files(62, 1), 1});
    cases.push_back({l + "63 files of one byte are 63 clusters", v, f, files(63, 1), 0});
    cases.push_back({l + "empty files take no cluster", v, f, files(200, 0), 1});
    cases.push_back({l + "skipped entries add nothing", v, f, {{62 * c, 0}, {0xFFFFFFFFu, kSkip}}, 1});
    cases.push_back({l + "all skipped, free space left", v, f, {{0xFFFFFFFFu, kSkip}, {5, kSkip}}, 1});
    cases.push_back({l + "all skipped, drive full", v, 0, {{7, kSkip}}, 0});
    cases.push_back({l + "empty entries on a full drive", v, 0, {{0, 0}}, 0});
  }
  RunSpaceCases(cases);
}

TEST(FreeSpace, LargeFiguresAreComparedWithoutWrapping) {
  const platform::OsVersion xp = sim::versions::WinXp;
  const platform::OsVersion w95 = sim::versions::Win95;
  RunSpaceCases({
      // 2 x 2 GiB + 16 bytes: a 32-bit sum would be 16 bytes.
      {"a total over 4 GiB on 2 GiB", xp, 2 * kGiB, {{0x80000000u, 0}, {0x80000000u, 0}, {16, 0}}, 0},
      {"a total over 4 GiB on 4 GiB", xp, 4 * kGiB, {{0x80000000u, 0}, {0x80000000u, 0}, {16, 0}}, 0},
      {"a total over 4 GiB on 5 GiB", xp, 5 * kGiB, {{0x80000000u, 0}, {0x80000000u, 0}, {16, 0}}, 1},
      // The largest 32-bit size is 4 GiB once rounded to clusters.
      {"the largest size on 4 GiB", xp, 4 * kGiB, {{0xFFFFFFFFu, 0}}, 0},
      {"the largest size on 4 GiB and two clusters", xp, 4 * kGiB + 65536, {{0xFFFFFFFFu, 0}}, 1},
      {"exactly 4 GiB required on 4 GiB", xp, 4 * kGiB, {{0x80000000u, 0}, {0x80000000u, 0}}, 0},
      // Windows 95 reports at most 2 GiB less one 32 KiB cluster through the
      // classic query, whatever the drive holds: 65535 clusters.
      {"classic query on a large drive, at the cap", w95, 8 * kGiB, {{0x7FFF0000u, 0}}, 0},
      {"classic query on a large drive, below the cap", w95, 8 * kGiB, {{0x7FFE8000u, 0}}, 1},
      {"classic query, a total over 4 GiB", w95, 4 * kGiB + 32768,
       {{0x80000000u, 0}, {0x80000000u, 0}, {32768, 0}}, 0},
  });
}

TEST(FreeSpace, TheVersionChoosesTheQuery) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    bool extended;
  } cases[] = {
      {"Windows 95, build 950", sim::versions::Win95, false},
      {"Windows 95 as it reports build 950", {4, 0, 0x040003B6u, platform::kPlatformWindows}, false},
      {"Windows 95, build 999", {4, 0, 0x040003E7u, platform::kPlatformWindows}, false},
      {"Windows 95, build 1000", {4, 0, 0x040003E8u, platform::kPlatformWindows}, true},
      {"Windows 95 OSR2, build 1111", sim::versions::Win95Osr2, true},
      {"minor version 10 with a low build", {4, 10, 5, platform::kPlatformWindows}, true},
      {"Windows 98", sim::versions::Win98, true},
      {"Windows Me", sim::versions::WinMe, true},
      {"Windows NT 4.0", sim::versions::Nt40, true},
      {"Windows XP", sim::versions::WinXp, true},
      {"Windows 10", sim::versions::Win10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    machine.SetHasDiskFreeSpaceEx(c.extended);
    machine.AddDrive('D', kGiB);
    auto job = JobWith({{1000, 0}});
    EXPECT_EQ(job->CheckFreeSpace(), kGoOn);
    EXPECT_EQ(machine.MessageTexts(), Texts{});
    EXPECT_EQ(UsedExtendedQuery(machine), c.extended);
    // The classic query gives the volume's cluster on every version.
    EXPECT_TRUE(UsedClassicQuery(machine));
    // The extended query is looked up at run time, and KERNEL32 given back.
    EXPECT_EQ(machine.CallCount(sim::Call::LoadLibrary), c.extended ? 1 : 0);
    EXPECT_EQ(machine.CallCount(sim::Call::GetProcAddress), c.extended ? 1 : 0);
    EXPECT_EQ(machine.LoadedModules(), 0);
  }
}

TEST(FreeSpace, WithoutAVersionTheClassicQueryIsUsed) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  machine.AddDrive('D', kGiB);
  // Persistent, so that a second attempt to get the version fails as well and the check really has
  // none to go by.
  machine.FailCall(sim::Call::GetVersionEx, 1, /*persistent=*/true);
  auto job = JobWith({{1000, 0}});
  EXPECT_EQ(job->CheckFreeSpace(), kGoOn);
  EXPECT_TRUE(UsedClassicQuery(machine));
  EXPECT_FALSE(UsedExtendedQuery(machine));
  // Without a version the extended query is not even looked up.
  EXPECT_EQ(machine.CallCount(sim::Call::LoadLibrary), 0);
}

// A missing figure counts as no space. There is no second try with the other query: D: has room
// enough, so a classic query after a failed extended one would have let these cases pass.
TEST(FreeSpace, AQueryThatGivesNoFigureIsRefused) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    sim::Call failing;  // Call::Any: none injected
    // Set apart from the version, so that Windows 98 can call for the extended query and then find
    // KERNEL32 without it.
    bool hasExtendedQuery;
    const char* targetFolder;
  } cases[] = {
      {"KERNEL32 cannot be loaded", sim::versions::WinXp, sim::Call::LoadLibrary, true, "D:\\Host\\"},
      {"the lookup fails", sim::versions::WinXp, sim::Call::GetProcAddress, true, "D:\\Host\\"},
      {"KERNEL32 lacks the extended query", sim::versions::Win98, sim::Call::Any, false,
       "D:\\Host\\"},
      {"the extended query fails", sim::versions::WinXp, sim::Call::GetDiskFreeSpaceEx, true,
       "D:\\Host\\"},
      {"the extended query on a missing drive", sim::versions::WinXp, sim::Call::Any, true,
       "Q:\\Host\\"},
      {"the classic query fails", sim::versions::Win95, sim::Call::GetDiskFreeSpace, false,
       "D:\\Host\\"},
      {"the classic query on a missing drive", sim::versions::Win95, sim::Call::Any, false,
       "Q:\\Host\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    machine.SetHasDiskFreeSpaceEx(c.hasExtendedQuery);
    machine.AddDrive('D', kGiB);
    // With Call::Any the row itself brings the failure about, by the missing function or by the
    // drive Q: that is never added.
    if (c.failing != sim::Call::Any) machine.FailCall(c.failing, 1);
    // One byte against 1 GiB, so a refusal can only come from the missing figure.
    auto job = JobWith({{1, 0}}, c.targetFolder);
    EXPECT_EQ(job->CheckFreeSpace(), kStop);
    EXPECT_EQ(machine.MessageTexts(), Texts{kNoFreeSpace});
    // Matters most where the lookup fails: KERNEL32 is loaded by then and must still be released.
    EXPECT_EQ(machine.LoadedModules(), 0);
  }
}

TEST(FreeSpace, TheTargetFoldersOwnVolumeIsMeasured) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    const char* targetFolder;
    uint32_t required;
    int result;
  } cases[] = {
      // C: has 1 GiB; D: and the share 64 KiB each, in clusters of 4 KiB
      // (the journal takes one).
      {"drive D", sim::versions::WinXp, "D:\\Host\\", 70000, 0},
      {"drive D root", sim::versions::WinXp, "D:\\", 50000, 1},
      {"drive C", sim::versions::WinXp, "C:\\Host\\", 70000, 1},
      {"network share, too small", sim::versions::WinXp, "\\\\server\\share\\Host\\", 70000, 0},
      {"network share, fits", sim::versions::WinXp, "\\\\server\\share\\Host\\", 50000, 1},
      {"network share root", sim::versions::WinXp, "\\\\server\\share\\", 70000, 0},
      // The first Windows 95 cannot measure a share: not refused for that.
      {"network share, first Windows 95", sim::versions::Win95, "\\\\server\\share\\Host\\", 70000, 1},
      {"network share, Windows 95 OSR2", sim::versions::Win95Osr2, "\\\\server\\share\\Host\\", 70000, 0},
      {"drive D, first Windows 95", sim::versions::Win95, "D:\\Host\\", 70000, 0},
      // No drive and no share: the current drive, D: here.
      {"a folder on the current drive", sim::versions::WinXp, "\\Host\\", 70000, 0},
      {"no target folder", sim::versions::WinXp, "", 70000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    machine.AddDrive('D', 65536);
    machine.AddShare("\\\\server\\share", 65536);
    machine.SetCurrentFolder("D:\\");
    auto job = JobWith({{c.required, 0}}, c.targetFolder);
    EXPECT_EQ(job->CheckFreeSpace(), c.result);
    EXPECT_EQ(machine.MessageTexts(), c.result == 1 ? Texts{} : Texts{kNoFreeSpace});
  }
}

// On the first Windows 95 the classic query refuses a \\server\share\ root,
// so the free space of a network target cannot be measured: the run goes
// on (a full share then fails a write, and the run is rolled back). Where
// the space can be measured, a share is checked as a drive is.
TEST(FreeSpace, TheFirstWindows95DoesNotRefuseANetworkTargetItCannotMeasure) {
  // Only shares get this leniency. The one that does not exist passes as well, because no root of
  // that form can be measured, while a drive on the same Windows 95 is still refused.
  struct Case {
    const char* name;
    platform::OsVersion version;
    const char* targetFolder;
    int result;
    bool classicQueryAnswers;  // GetDiskFreeSpaceA on the target's root
  } cases[] = {
      {"first Windows 95, share", sim::versions::Win95, "\\\\server\\share\\Host\\", 1, false},
      {"first Windows 95, share root", sim::versions::Win95, "\\\\server\\share\\", 1, false},
      {"first Windows 95, share that is not there", sim::versions::Win95,
       "\\\\other\\share\\Host\\", 1, false},
      {"first Windows 95, drive", sim::versions::Win95, "D:\\Host\\", 0, true},
      {"Windows 95 OSR2, share", sim::versions::Win95Osr2, "\\\\server\\share\\Host\\", 0, true},
      {"Windows 98, share", sim::versions::Win98, "\\\\server\\share\\Host\\", 0, true},
      {"NT 4.0, share", sim::versions::Nt40, "\\\\server\\share\\Host\\", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    machine.AddDrive('D', 65536);
    machine.AddShare("\\\\server\\share", 65536);
    auto job = JobWith({{70000, 0}}, c.targetFolder);  // more than either holds
    EXPECT_EQ(job->CheckFreeSpace(), c.result);
    EXPECT_EQ(machine.MessageTexts(), c.result == 1 ? Texts{} : Texts{kNoFreeSpace});
    // Needed as output arguments only; the test looks at whether the query answers, not at its
    // figures.
    uint32_t sectors = 0, bytes = 0, freeClusters = 0, total = 0;
    // Puts the classic query to the target's root directly, after the check has run, to show that
    // the pass on a share goes with a query that really refuses that root.
    const std::string root = pathtext::VolumeRoot(c.targetFolder);
    EXPECT_EQ(machine.GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &freeClusters, &total),
              c.classicQueryAnswers);
  }
}

// Where the system gives the extended figure but no cluster, the bytes
// are counted as they are.
TEST(FreeSpace, WithoutAClusterTheBytesAreCounted) {
  for (bool classicAnswers : {true, false}) {
    SCOPED_TRACE(classicAnswers);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(sim::versions::WinXp);
    machine.AddDrive('D', 65536);
    if (!classicAnswers) machine.FailCall(sim::Call::GetDiskFreeSpace, 1);
    // 16 files of 3,000 bytes and the journal fit in 64 KiB; their 16
    // clusters of 4 KiB and the journal's one (69,632 bytes) do not.
    auto job = JobWith(std::vector<Entry>(16, Entry{3000, 0}));
    EXPECT_EQ(job->CheckFreeSpace(), classicAnswers ? kStop : kGoOn);
  }
}

}  // namespace
