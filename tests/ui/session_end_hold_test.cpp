// The session-end hold on the simulated Windows: the reason given to the
// system where it has the call (Windows Vista, NT 6.0, and later), the
// answer alone elsewhere, and everything taken back at the end.
#include "ui/session_end_hold.h"

#include <gtest/gtest.h>

#include "engine/message_texts.h"
#include "platform/sim/simulated_windows.h"

namespace {

platform::Window const kDialog = reinterpret_cast<platform::Window>(0x1234);

TEST(SessionEndHold, GivesItsReasonWhereTheSystemTakesOneAndTakesItBack) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    bool reason;
  };
  const Case cases[] = {
      {"Windows 10", sim::versions::Win10, true},
      {"Windows XP", sim::versions::WinXp, false},
      {"Windows NT 4.0", sim::versions::Nt40, false},
      {"Windows 98", sim::versions::Win98, false},
      {"the first Windows 95", sim::versions::Win95, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(c.version);
    SessionEndHold hold;
    EXPECT_FALSE(hold.Held());
    hold.Begin(kDialog, kRunInProgress);
    EXPECT_TRUE(hold.Held());
    EXPECT_EQ(c.reason, machine.HasShutdownBlockReason());
    if (c.reason) {
      EXPECT_EQ(kDialog, machine.ShutdownBlockWindow());
      EXPECT_EQ(std::vector<std::string>{kRunInProgress}, machine.shutdownBlockReasons);
    } else {
      EXPECT_EQ(0, machine.LoadedModules());
    }
    hold.End();
    EXPECT_FALSE(hold.Held());
    EXPECT_FALSE(machine.HasShutdownBlockReason());
    EXPECT_EQ(0, machine.LoadedModules());
  }
}

// Any call of the way failing leaves the answer alone to refuse, and
// nothing held afterwards.
TEST(SessionEndHold, AFailedLookupOrReasonStillRefusesAndLeavesNothing) {
  for (sim::Call failing : {sim::Call::LoadLibrary, sim::Call::GetProcAddress,
                            sim::Call::ShutdownBlockReasonCreate,
                            sim::Call::ShutdownBlockReasonDestroy}) {
    SCOPED_TRACE(static_cast<int>(failing));
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.SetVersion(sim::versions::Win10);
    machine.FailCall(failing, 1);
    {
      SessionEndHold hold;
      hold.Begin(kDialog, kRunInProgress);
      EXPECT_TRUE(hold.Held());
    }  // the destructor ends it
    EXPECT_EQ(0, machine.LoadedModules());
    if (failing != sim::Call::ShutdownBlockReasonDestroy) {
      EXPECT_FALSE(machine.HasShutdownBlockReason());
    }
  }
}

}  // namespace
