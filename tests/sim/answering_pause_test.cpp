// The pause that answers messages: its wait mask is one each Windows
// version accepts, and a refused wait falls back to sleeping instead of
// spinning through the pause.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/answering_pause.h"
#include "platform/sim/simulated_windows.h"

namespace {

struct VersionCase {
  const char* name;
  platform::OsVersion version;
  bool knowsRawInput;
};

const VersionCase kVersions[] = {
    {"Windows 95", sim::versions::Win95, false}, {"Windows 98", sim::versions::Win98, false},
    {"Windows Me", sim::versions::WinMe, false}, {"NT 3.51", sim::versions::Nt351, false},
    {"NT 4.0", sim::versions::Nt40, false},      {"Windows 2000", sim::versions::Win2000, false},
    {"Windows XP", sim::versions::WinXp, true},
    {"Windows 10", sim::versions::Win10, true},
};

TEST(AnsweringPause, EveryVersionWaitsOnceThroughTheWholePause) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    machine.SetVersion(c.version);
    machine.Sleep(1000);
    ASSERT_EQ(machine.waits.size(), 1u);
    EXPECT_FALSE(machine.waits[0].refused) << std::hex << machine.waits[0].mask;
    EXPECT_EQ(machine.waits[0].milliseconds, 1000u);
    EXPECT_TRUE(machine.plainSleeps.empty());
    EXPECT_EQ(machine.tickCount, 1000u);
  }
}

TEST(AnsweringPause, TheMachineRefusesTheFlagsAVersionLacks) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    machine.SetVersion(c.version);
    EXPECT_EQ(machine.MsgWaitForMultipleObjects(0, nullptr, 10, 0x04FF) == platform::kWaitFailed, !c.knowsRawInput);
    EXPECT_NE(machine.MsgWaitForMultipleObjects(0, nullptr, 10, 0x01FF), platform::kWaitFailed);
    EXPECT_EQ(machine.MsgWaitForMultipleObjects(0, nullptr, 10, 0x1CFF) == platform::kWaitFailed,
              c.version.platformId != platform::kPlatformNt || c.version.major < 6 ||
                  (c.version.major == 6 && c.version.minor < 2));
  }
}

TEST(AnsweringPause, ARefusedWaitSleepsInSlicesInsteadOfSpinning) {
  sim::SimulatedWindows machine;
  machine.SetVersion(sim::versions::Win95);
  machine.RefuseEveryWait(true);
  machine.Sleep(1000);
  EXPECT_GE(machine.tickCount, 1000u);
  EXPECT_LE(machine.tickCount, 1000u + platform::kRefusedWaitSlice);
  // About one wait per slice, not one per millisecond.
  EXPECT_LE(machine.waits.size(), 1000u / platform::kRefusedWaitSlice + 2);
  EXPECT_EQ(machine.plainSleeps.size(), machine.waits.size());
  for (uint32_t slice : machine.plainSleeps) EXPECT_LE(slice, platform::kRefusedWaitSlice);
  const uint32_t slept = std::accumulate(machine.plainSleeps.begin(), machine.plainSleeps.end(), 0u);
  EXPECT_EQ(slept + static_cast<uint32_t>(machine.waits.size()), machine.tickCount);
}

TEST(AnsweringPause, AZeroPauseReturnsWithoutWaiting) {
  sim::SimulatedWindows machine;
  machine.Sleep(0);
  EXPECT_TRUE(machine.waits.empty());
  EXPECT_EQ(machine.tickCount, 0u);
}

// A flush runs on a thread while the windows answer: its wait for the
// thread is judged by the machine like the pause's, on every version.
TEST(AnsweringWait, EveryVersionAcceptsTheFlushWait) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    machine.SetVersion(c.version);
    machine.AddFolder("C:\\Host");
    platform::Handle file = machine.CreateFileA("C:\\Host\\a.dat", platform::kGenericWrite, 0,
                                                platform::kCreateAlways);
    ASSERT_NE(file, platform::kInvalidHandle);
    uint32_t done = 0;
    ASSERT_TRUE(machine.WriteFile(file, "abc", 3, &done));
    EXPECT_TRUE(machine.FlushFileBuffers(file));
    ASSERT_EQ(machine.waits.size(), 1u);
    EXPECT_EQ(machine.waits[0].objects, 1u);
    EXPECT_FALSE(machine.waits[0].refused) << std::hex << machine.waits[0].mask;
    EXPECT_EQ(machine.plainWaits, 0);
    machine.CloseHandle(file);
  }
}

TEST(AnsweringWait, ARefusedFlushWaitWaitsForTheThreadAloneInsteadOfSpinning) {
  sim::SimulatedWindows machine;
  machine.SetVersion(sim::versions::Win95);
  machine.RefuseEveryWait(true);
  machine.AddFolder("C:\\Host");
  platform::Handle file = machine.CreateFileA("C:\\Host\\a.dat", platform::kGenericWrite, 0,
                                              platform::kCreateAlways);
  EXPECT_TRUE(machine.FlushFileBuffers(file));
  EXPECT_EQ(machine.waits.size(), 1u);
  EXPECT_EQ(machine.plainWaits, 1);
  machine.CloseHandle(file);
}

}  // namespace
