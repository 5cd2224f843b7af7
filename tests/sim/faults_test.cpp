// Fault injection (once, persistent, by service and over all calls) and
// snapshots of the machine's persistent state.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

TEST(SimFaults, OnceFailsExactlyTheNthCallOfThatService) {
  sim::SimulatedWindows os;
  os.AddFolder("C:\\Host");
  os.FailCall(sim::Call::CreateDirectory, 2);
  EXPECT_TRUE(os.CreateDirectoryA("C:\\Host\\1"));
  EXPECT_TRUE(os.FindFile("C:\\Host\\1"));  // other services do not count
  EXPECT_FALSE(os.CreateDirectoryA("C:\\Host\\2"));
  EXPECT_FALSE(os.Exists("C:\\Host\\2"));  // no side effect
  EXPECT_TRUE(os.CreateDirectoryA("C:\\Host\\3"));
  EXPECT_TRUE(os.CreateDirectoryA("C:\\Host\\2"));
  EXPECT_EQ(os.FaultsFired(), 1);
  EXPECT_EQ(os.CallCount(sim::Call::CreateDirectory), 4);
  EXPECT_EQ(os.CallCount(sim::Call::FindFile), 1);
  EXPECT_EQ(os.CallCount(sim::Call::Any), 5);
}

TEST(SimFaults, PersistentFailsThatCallAndEveryLaterOne) {
  sim::SimulatedWindows os;
  os.FailCall(sim::Call::HeapAlloc, 2, true);
  void* first = os.HeapAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(os.HeapAlloc(8), nullptr);
  EXPECT_EQ(os.HeapAlloc(8), nullptr);
  EXPECT_EQ(os.LiveAllocations(), 1u);
  EXPECT_EQ(os.FaultsFired(), 2);
  os.ClearFaults();
  void* later = os.HeapAlloc(8);
  EXPECT_NE(later, nullptr);
  os.HeapFree(first);
  os.HeapFree(later);
}

TEST(SimFaults, AnyCountsEveryFaultableCallFromNow) {
  sim::SimulatedWindows os;
  OsVersion v;
  os.GetVersionExA(&v);  // calls before FailCall do not count towards nth
  os.FailCall(sim::Call::Any, 3);
  EXPECT_TRUE(os.GetVersionExA(&v));
  os.MessageBoxA(nullptr, "not faultable", "", kMbOk);
  os.Sleep(1);
  EXPECT_NE(os.GetFileAttributesA("C:\\"), kInvalidAttributes);
  EXPECT_EQ(os.LoadLibraryA("KERNEL32.DLL"), nullptr);  // the third faultable call
  EXPECT_EQ(os.LoadedModules(), 0);
  EXPECT_TRUE(os.GetVersionExA(&v));
  EXPECT_EQ(os.FaultsFired(), 1);

  os.FailCall(sim::Call::Any, 1, true);
  EXPECT_FALSE(os.GetVersionExA(&v));
  EXPECT_EQ(os.GetFileAttributesA("C:\\"), kInvalidAttributes);
  EXPECT_EQ(os.HeapAlloc(1), nullptr);
  EXPECT_EQ(os.FaultsFired(), 4);
}

TEST(SimFaults, FaultedCallsBehaveAsTheirRealFailures) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\a.txt", "abc");
  os.AddRegKey("HKLM\\Software\\K");
  RegKey key = nullptr;
  os.FailCall(sim::Call::RegOpenKeyEx);
  EXPECT_NE(os.RegOpenKeyExA(kHkeyLocalMachine, "Software\\K", kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(os.OpenKeyCount(), 0);

  os.FailCall(sim::Call::CreateFile);
  EXPECT_EQ(os.CreateFileA("C:\\new.txt", kGenericWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_FALSE(os.Exists("C:\\new.txt"));

  Handle h = os.CreateFileA("C:\\a.txt", kGenericRead, 0, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  os.FailCall(sim::Call::ReadFile);
  char buffer[4];
  uint32_t done = 9;
  EXPECT_FALSE(os.ReadFile(h, buffer, 3, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(os.ReadFile(h, buffer, 3, &done));  // the position did not move
  EXPECT_EQ(std::string(buffer, done), "abc");
  // A failed close still releases the handle.
  os.FailCall(sim::Call::CloseHandle);
  EXPECT_FALSE(os.CloseHandle(h));
  EXPECT_EQ(os.OpenHandleCount(), 0);
  EXPECT_TRUE(os.DeleteFileA("C:\\a.txt"));

  os.FailCall(sim::Call::SHBrowseForFolder);
  os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\"});
  EXPECT_EQ(os.SHBrowseForFolderA(BrowseRequest()), nullptr);
  EXPECT_TRUE(os.browses.empty());
  EXPECT_EQ(os.browseAnswers.size(), 1u);  // the answer is still queued

  os.FailCall(sim::Call::SHGetMalloc);
  EXPECT_EQ(os.SHGetMalloc(), nullptr);
  EXPECT_EQ(os.LiveShellAllocators(), 0);

  os.FailCall(sim::Call::CreateProcess);
  char line[] = "x";
  ProcessInfo info;
  EXPECT_FALSE(os.CreateProcessA("C:\\x.exe", line, 0, nullptr, &info));
  EXPECT_TRUE(os.launches.empty());
}

TEST(SimFaults, EveryServiceHasAName) {
  for (int i = 0; i < static_cast<int>(sim::Call::kCount); ++i) {
    EXPECT_STRNE(sim::CallName(static_cast<sim::Call>(i)), "?") << i;
  }
  EXPECT_STREQ(sim::CallName(sim::Call::WriteFile), "WriteFile");
}

TEST(SimSnapshot, EqualWhenUnchangedAndDiffNamesEachChange) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\keep.txt", "keep");
  os.AddFile("C:\\Host\\gone.txt", "gone");
  os.AddFile("C:\\Host\\edit.txt", "before");
  os.SetRegString("HKCU\\Software\\Maker", "Path", "C:\\Host");
  const sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(os.TakeSnapshot(), before);
  EXPECT_EQ(before.DiffAgainst(before), "");
  EXPECT_EQ(before.files.count("C:\\HOST\\KEEP.TXT"), 1u);
  EXPECT_EQ(before.registryKeys.count("HKCU\\SOFTWARE\\MAKER"), 1u);

  // Open handles are not part of the state.
  Handle h = os.CreateFileA("C:\\Host\\keep.txt", kGenericRead, kFileShareRead, kOpenExisting);
  EXPECT_EQ(os.TakeSnapshot(), before);
  os.CloseHandle(h);

  ASSERT_TRUE(os.DeleteFileA("C:\\Host\\gone.txt"));
  h = os.CreateFileA("C:\\Host\\edit.txt", kGenericWrite, 0, kCreateAlways);
  uint32_t done = 0;
  os.WriteFile(h, "after", 5, &done);
  os.CloseHandle(h);
  os.CreateDirectoryA("C:\\Host\\New");
  os.SetFileAttributesA("C:\\Host\\keep.txt", kAttrReadOnly);
  os.AddRegKey("HKCU\\Software\\Maker\\Sub");
  os.SetRegString("HKCU\\Software\\Maker", "Path", "D:\\Other");

  const sim::Snapshot after = os.TakeSnapshot();
  EXPECT_NE(after, before);
  std::string diff = after.DiffAgainst(before);
  EXPECT_NE(diff.find("removed C:\\HOST\\GONE.TXT"), std::string::npos) << diff;
  EXPECT_NE(diff.find("changed C:\\HOST\\EDIT.TXT"), std::string::npos) << diff;
  EXPECT_NE(diff.find("\"after\""), std::string::npos) << diff;
  EXPECT_NE(diff.find("added C:\\HOST\\NEW"), std::string::npos) << diff;
  EXPECT_NE(diff.find("changed C:\\HOST\\KEEP.TXT"), std::string::npos) << diff;
  EXPECT_NE(diff.find("added key HKCU\\SOFTWARE\\MAKER\\SUB"), std::string::npos) << diff;
  EXPECT_NE(diff.find("changed value HKCU\\SOFTWARE\\MAKER|PATH"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("KEEP.TXT (") , std::string::npos) << diff;
}

}  // namespace
