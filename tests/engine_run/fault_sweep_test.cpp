// Every platform call of a whole run with a host, failed in turn: the run
// either stands exactly as a run without the fault, or fails with a message
// and leaves files, folders, attributes, registry and log as they were.
#include <gtest/gtest.h>

#include "run_fixture.h"

namespace run_test {
namespace {

using sim::Call;

struct HostScenario : Scenario {
  explicit HostScenario(bool reinstall) {
    os.AddFolder("C:\\Host\\Data");
    os.AddFile("C:\\Host\\Data\\Old.dat", "old host file", 0);
    AddHost("C:\\Host\\Host.exe\r\n", platform::kAttrReadOnly | platform::kAttrArchive);
    if (reinstall) os.SetRegValue(kMarkerKey, kPackageId, sim::RegValue{platform::kRegSz, "earlier"});
    Load({Stored("Data\\New\\Map.dat", "map"), Stored("Data\\Old.dat", "replaced"),
          Skipped("skip.dat", "zz"), Packed("Data\\New\\four.bin", FourA(), 4)});
    AttachHost();
  }
};

TEST(FaultSweep, EveryFailedCallLeavesNoTraceOrTheRunStands) {
  for (bool reinstall : {false, true}) {
    std::vector<int> counts(static_cast<size_t>(Call::kCount), 0);
    sim::Snapshot good;
    {
      HostScenario clean(reinstall);
      std::vector<int> start(counts.size());
      for (size_t k = 1; k < counts.size(); ++k) start[k] = clean.os.CallCount(static_cast<Call>(k));
      ASSERT_EQ(kGoOn, clean.RunJob());
      for (size_t k = 1; k < counts.size(); ++k) {
        counts[k] = clean.os.CallCount(static_cast<Call>(k)) - start[k];
      }
      good = clean.os.TakeSnapshot();
    }
    int failedRuns = 0;
    for (size_t k = 1; k < counts.size(); ++k) {
      const Call call = static_cast<Call>(k);
      for (int n = 1; n <= counts[k]; ++n) {
        SCOPED_TRACE(std::string(sim::CallName(call)) + " #" + std::to_string(n) +
                     (reinstall ? ", reinstall" : ""));
        HostScenario s(reinstall);
        sim::Snapshot before = s.os.TakeSnapshot();
        s.os.FailCall(call, n);
        StepResult result = s.RunJob();
        EXPECT_EQ(1, s.os.FaultsFired());
        sim::Snapshot after = s.os.TakeSnapshot();
        if (result == kGoOn) {
          EXPECT_TRUE(s.os.messages.empty());
          EXPECT_EQ(good, after) << after.DiffAgainst(good);
        } else {
          ++failedRuns;
          EXPECT_EQ(before, after) << after.DiffAgainst(before);
          // Only the log's lookup fails without a message (the log is gone).
          if (call != Call::GetFileAttributes) {
            EXPECT_FALSE(s.os.messages.empty());
          }
        }
        s.job.reset();
        EXPECT_EQ(0, s.os.OpenFileCount());
        if (call != Call::HeapFree && call != Call::VirtualFree) {
          EXPECT_EQ(0u, s.os.LiveAllocations());
        }
      }
    }
    EXPECT_GT(failedRuns, 20);
  }
}

}  // namespace
}  // namespace run_test
