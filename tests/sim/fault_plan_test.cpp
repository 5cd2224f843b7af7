// Fault plans as text (what the installer's fault-test build reads from its
// environment) and the call counts it writes back.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault_plan.h"
#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

TEST(FaultPlan, ArmsTheNamedCallOnceOrFromThenOn) {
  struct Case {
    const char* plan;
    int failuresOfFiveAllocations;  // which of five HeapAlloc calls fail, as bits
  };
  const Case cases[] = {
      {"HeapAlloc:2:once", 0b00010},
      {"HeapAlloc:1:once", 0b00001},
      {"HeapAlloc:4:always", 0b11000},
      {"Any:3:always", 0b11100},
      {"Any:5:once", 0b10000},
      {"HeapFree:1:always", 0b00000},  // another service: none fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    sim::SimulatedWindows machine;
    FaultInjectingServices faults(machine);
    ASSERT_TRUE(ArmFaultPlan(c.plan, faults));
    int failed = 0;
    for (int i = 0; i < 5; ++i) {
      void* p = faults.HeapAlloc(4);
      if (p == nullptr) failed |= 1 << i;
      machine.HeapFree(p);
    }
    EXPECT_EQ(failed, c.failuresOfFiveAllocations);
  }
}

// A plan may name the error code the faulted call gives (decimal, after the
// kind); without one it gives access denied. The registry calls return it,
// the others leave it as the last error.
TEST(FaultPlan, AFaultGivesTheCodeItsPlanNames) {
  struct Case {
    const char* plan;
    uint32_t code;
  };
  const Case cases[] = {
      {"DeleteFile:1:once", kErrorAccessDenied},
      {"DeleteFile:1:once:32", kErrorSharingViolation},
      {"DeleteFile:1:always:33", kErrorLockViolation},
      {"RegOpenKeyEx:1:once:2", kErrorFileNotFound},
      {"RegOpenKeyEx:1:once", kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    sim::SimulatedWindows machine;
    machine.AddFile("C:\a.txt", "a");
    FaultInjectingServices faults(machine);
    ASSERT_TRUE(ArmFaultPlan(c.plan, faults));
    if (c.plan[0] == 'R') {
      RegKey key = nullptr;
      EXPECT_EQ(static_cast<long>(c.code), faults.RegOpenKeyExA(kHkeyCurrentUser, "Software",
                                                                kKeyAllAccess, &key));
    } else {
      EXPECT_FALSE(faults.DeleteFileA("C:\a.txt"));
      EXPECT_EQ(c.code, faults.GetLastError());
      EXPECT_TRUE(machine.Exists("C:\a.txt"));
    }
  }
}

TEST(FaultPlan, RefusesWhatIsNotAPlanAndArmsNothing) {
  for (const char* plan : {"", "HeapAlloc", "HeapAlloc:", "HeapAlloc:1", "HeapAlloc:1:", "HeapAlloc:0:once",
                           "HeapAlloc:x:once", "HeapAlloc:1:twice", "HeapAlloc:1:once ", "heapalloc:1:once",
                           "HeapAllocA:1:once", "MessageBox:1:once", ":1:once", "HeapAlloc:-1:once",
                           "HeapAlloc:1234567890:once", "HeapAlloc:1:once:", "HeapAlloc:1:once:x",
                           "HeapAlloc:1:once:32:", "HeapAlloc:1:once:32x"}) {
    SCOPED_TRACE(plan);
    sim::SimulatedWindows machine;
    FaultInjectingServices faults(machine);
    EXPECT_FALSE(ArmFaultPlan(plan, faults));
    void* p = faults.HeapAlloc(4);
    EXPECT_NE(p, nullptr);
    machine.HeapFree(p);
  }
  sim::SimulatedWindows machine;
  FaultInjectingServices faults(machine);
  EXPECT_FALSE(ArmFaultPlan(nullptr, faults));
}

TEST(FaultPlan, CountsListEachCalledServiceAndTheFaultsFired) {
  sim::SimulatedWindows machine;
  FaultInjectingServices faults(machine);
  char empty[64];
  EXPECT_EQ(FormatCallCounts(faults, empty, sizeof empty), 16u);
  EXPECT_STREQ(empty, "Any 0\r\nfired 0\r\n");
  ASSERT_TRUE(ArmFaultPlan("GetFileAttributes:2:once", faults));
  for (int i = 0; i < 12; ++i) faults.GetFileAttributesA("C:\\");
  faults.CreateDirectoryA("C:\\New");
  faults.Sleep(1);  // not counted
  char text[128];
  const std::string want = "Any 13\r\nGetFileAttributes 12\r\nCreateDirectory 1\r\nfired 1\r\n";
  ASSERT_EQ(FormatCallCounts(faults, text, sizeof text), want.size());
  EXPECT_EQ(std::string(text), want);
  // Too small a buffer gives 0, never a cut-off list.
  EXPECT_EQ(FormatCallCounts(faults, text, static_cast<uint32_t>(want.size())), 0u);
  EXPECT_EQ(FormatCallCounts(faults, text, 0), 0u);
}

}  // namespace
