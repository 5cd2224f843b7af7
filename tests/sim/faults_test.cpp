// Fault injection (once, persistent, by service and over all calls) and
// snapshots of the machine's persistent state.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/fault_injecting_services.h"
#include "platform/service_calls.h"
#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

TEST(SimFaults, OnceFailsExactlyTheNthCallOfThatService) {
  sim::SimulatedWindows os;
  platform::Services& program = os.Program();  // the wrapper around the machine
  os.AddFolder("C:\\Host");
  os.FailCall(sim::Call::CreateDirectory, 2);
  EXPECT_TRUE(program.CreateDirectoryA("C:\\Host\\1"));
  EXPECT_TRUE(program.FindFile("C:\\Host\\1"));  // other services do not count
  EXPECT_FALSE(program.CreateDirectoryA("C:\\Host\\2"));
  EXPECT_FALSE(os.Exists("C:\\Host\\2"));  // no side effect
  EXPECT_TRUE(program.CreateDirectoryA("C:\\Host\\3"));
  EXPECT_TRUE(program.CreateDirectoryA("C:\\Host\\2"));
  EXPECT_EQ(os.FaultsFired(), 1);
  EXPECT_EQ(os.CallCount(sim::Call::CreateDirectory), 4);
  EXPECT_EQ(os.CallCount(sim::Call::FindFile), 1);
  EXPECT_EQ(os.CallCount(sim::Call::Any), 5);
}

TEST(SimFaults, PersistentFailsThatCallAndEveryLaterOne) {
  sim::SimulatedWindows os;
  platform::Services& program = os.Program();  // the wrapper around the machine
  os.FailCall(sim::Call::HeapAlloc, 2, true);
  void* first = program.HeapAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(program.HeapAlloc(8), nullptr);
  EXPECT_EQ(program.HeapAlloc(8), nullptr);
  EXPECT_EQ(os.LiveAllocations(), 1u);
  EXPECT_EQ(os.FaultsFired(), 2);
  os.ClearFaults();
  void* later = program.HeapAlloc(8);
  EXPECT_NE(later, nullptr);
  program.HeapFree(first);
  program.HeapFree(later);
}

TEST(SimFaults, AnyCountsEveryFaultableCallFromNow) {
  sim::SimulatedWindows os;
  platform::Services& program = os.Program();  // the wrapper around the machine
  OsVersion v;
  program.GetVersionExA(&v);  // calls before FailCall do not count towards nth
  os.FailCall(sim::Call::Any, 3);
  EXPECT_TRUE(program.GetVersionExA(&v));
  program.MessageBoxA(nullptr, "not faultable", "", kMbOk);
  program.Sleep(1);
  EXPECT_NE(program.GetFileAttributesA("C:\\"), kInvalidAttributes);
  EXPECT_EQ(program.LoadLibraryA("KERNEL32.DLL"), nullptr);  // the third faultable call
  EXPECT_EQ(os.LoadedModules(), 0);
  EXPECT_TRUE(program.GetVersionExA(&v));
  EXPECT_EQ(os.FaultsFired(), 1);

  os.FailCall(sim::Call::Any, 1, true);
  EXPECT_FALSE(program.GetVersionExA(&v));
  EXPECT_EQ(program.GetFileAttributesA("C:\\"), kInvalidAttributes);
  EXPECT_EQ(program.HeapAlloc(1), nullptr);
  EXPECT_EQ(os.FaultsFired(), 4);
}

TEST(SimFaults, FaultedCallsBehaveAsTheirRealFailures) {
  sim::SimulatedWindows os;
  platform::Services& program = os.Program();  // the wrapper around the machine
  os.AddFile("C:\\a.txt", "abc");
  os.AddRegKey("HKLM\\Software\\K");
  RegKey key = nullptr;
  os.FailCall(sim::Call::RegOpenKeyEx);
  EXPECT_NE(program.RegOpenKeyExA(kHkeyLocalMachine, "Software\\K", kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(os.OpenKeyCount(), 0);

  os.FailCall(sim::Call::CreateFile);
  EXPECT_EQ(program.CreateFileA("C:\\new.txt", kGenericWrite, 0, kCreateAlways), kInvalidHandle);
  EXPECT_FALSE(os.Exists("C:\\new.txt"));

  Handle h = program.CreateFileA("C:\\a.txt", kGenericRead, 0, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  os.FailCall(sim::Call::ReadFile);
  char buffer[4];
  uint32_t done = 9;
  EXPECT_FALSE(program.ReadFile(h, buffer, 3, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(program.ReadFile(h, buffer, 3, &done));  // the position did not move
  EXPECT_EQ(std::string(buffer, done), "abc");
  // A failed close still releases the handle.
  os.FailCall(sim::Call::CloseHandle);
  EXPECT_FALSE(program.CloseHandle(h));
  EXPECT_EQ(os.OpenHandleCount(), 0);
  EXPECT_TRUE(program.DeleteFileA("C:\\a.txt"));

  os.FailCall(sim::Call::SHBrowseForFolder);
  os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\"});
  EXPECT_EQ(program.SHBrowseForFolderA(BrowseRequest()), nullptr);
  EXPECT_TRUE(os.browses.empty());
  EXPECT_EQ(os.browseAnswers.size(), 1u);  // the answer is still queued

  os.FailCall(sim::Call::SHGetMalloc);
  EXPECT_EQ(program.SHGetMalloc(), nullptr);
  EXPECT_EQ(os.LiveShellAllocators(), 0);

  os.FailCall(sim::Call::CreateProcess);
  char line[] = "x";
  ProcessInfo info;
  EXPECT_FALSE(program.CreateProcessA("C:\\x.exe", line, 0, nullptr, &info));
  EXPECT_TRUE(os.launches.empty());
}

TEST(SimFaults, AWrapperAroundAnyServicesReachesThemOnlyWhenNotFaulted) {
  // An outer wrapper around the machine's own: what the outer one fails never
  // reaches the inner one, except a close, which still releases its handle.
  sim::SimulatedWindows machine;
  FaultInjectingServices& inner = machine.Program();
  FaultInjectingServices outer(static_cast<Services&>(inner));
  machine.AddFile("C:\\a.txt", "abc");
  outer.FailCall(Call::CreateFile);
  EXPECT_EQ(outer.CreateFileA("C:\\a.txt", kGenericRead, 0, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(inner.CallCount(Call::CreateFile), 0);
  Handle h = outer.CreateFileA("C:\\a.txt", kGenericRead, 0, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(inner.CallCount(Call::CreateFile), 1);
  outer.FailCall(Call::WriteFile, 1, true);
  uint32_t done = 7;
  EXPECT_FALSE(outer.WriteFile(h, "x", 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(inner.CallCount(Call::WriteFile), 0);
  outer.FailCall(Call::CloseHandle);
  EXPECT_FALSE(outer.CloseHandle(h));
  EXPECT_EQ(inner.CallCount(Call::CloseHandle), 1);
  EXPECT_EQ(machine.OpenHandleCount(), 0);
  EXPECT_EQ(outer.FaultsFired(), 3);
  EXPECT_EQ(inner.FaultsFired(), 0);
  // Plain calls pass through uncounted.
  outer.Sleep(5);
  EXPECT_EQ(machine.sleeps, std::vector<uint32_t>{5});
  EXPECT_EQ(outer.CallCount(Call::Any), 4);
}

TEST(SimFaults, ArmedFaultsAreBoundedAndClearable) {
  sim::SimulatedWindows machine;
  FaultInjectingServices faults(machine);
  for (int i = 0; i < FaultInjectingServices::kMaxFaults; ++i) {
    EXPECT_TRUE(faults.FailCall(Call::HeapAlloc, 100 + i));
  }
  EXPECT_FALSE(faults.FailCall(Call::HeapAlloc, 1));  // full: not armed
  void* p = faults.HeapAlloc(4);
  EXPECT_NE(p, nullptr);
  faults.ClearFaults();
  EXPECT_TRUE(faults.FailCall(Call::HeapFree));
  EXPECT_FALSE(faults.HeapFree(p));
  EXPECT_TRUE(faults.HeapFree(p));
}

TEST(SimFaults, CallsAreFoundByTheirNames) {
  Call call = Call::Any;
  EXPECT_TRUE(CallByName("WriteFile", 9, &call));
  EXPECT_EQ(call, Call::WriteFile);
  EXPECT_TRUE(CallByName("RegCloseKey:3", 11, &call));  // only `length` bytes count
  EXPECT_EQ(call, Call::RegCloseKey);
  EXPECT_TRUE(CallByName("Any", 3, &call));
  EXPECT_EQ(call, Call::Any);
  call = Call::HeapFree;
  for (const char* wrong : {"writefile", "WriteFil", "WriteFileA", "", "MessageBox"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(CallByName(wrong, static_cast<unsigned>(std::string(wrong).size()), &call));
    EXPECT_EQ(call, Call::HeapFree);
  }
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
  EXPECT_NE(diff.find("first difference at byte 0"), std::string::npos) << diff;
  EXPECT_NE(diff.find("added C:\\HOST\\NEW"), std::string::npos) << diff;
  EXPECT_NE(diff.find("changed C:\\HOST\\KEEP.TXT"), std::string::npos) << diff;
  EXPECT_NE(diff.find("added key HKCU\\SOFTWARE\\MAKER\\SUB"), std::string::npos) << diff;
  EXPECT_NE(diff.find("changed value HKCU\\SOFTWARE\\MAKER|PATH"), std::string::npos) << diff;
  EXPECT_EQ(diff.find("KEEP.TXT ("), std::string::npos) << diff;
}

}  // namespace

namespace {

// Everything a call could leave behind, beyond the snapshot.
struct Traces {
  int handles, keys, modules, items, allocators, launches, browses;
  size_t allocations;
  bool operator==(const Traces& o) const {
    return handles == o.handles && keys == o.keys && modules == o.modules && items == o.items &&
           allocators == o.allocators && launches == o.launches && browses == o.browses &&
           allocations == o.allocations;
  }
};

Traces TracesOf(const sim::SimulatedWindows& os) {
  return Traces{os.OpenHandleCount(),   os.OpenKeyCount(),        os.LoadedModules(),
                os.LiveItemLists(),     os.LiveShellAllocators(), int(os.launches.size()),
                int(os.browses.size()), os.LiveAllocations()};
}

// A machine with a file, a folder, a key, a module, an item list and a
// heap block at hand, for calls that need one.
struct Prepared {
  sim::SimulatedWindows machine;
  platform::Services& os = machine.Program();  // the calls go through the wrapper
  RegKey key = nullptr;
  Handle file = kInvalidHandle;
  Module module = nullptr;
  ItemList item = nullptr;
  void* memory = nullptr;
  void* pages = nullptr;
};

struct FaultCase {
  sim::Call call;
  // Makes the call; true when it reported success.
  bool (*run)(Prepared& t);
};

RegKey OpenMaker(platform::Services& os) {
  RegKey key = nullptr;
  os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Maker", kKeyAllAccess, &key);
  return key;
}

const uint8_t kValue[] = "v";
Window const kWindow = reinterpret_cast<Window>(0x4321);

TEST(SimFaults, EveryFaultedCallFailsAndLeavesNoTrace) {
  static char line[] = "C:\\Host\\run.exe";
  const FaultCase cases[] = {
      {sim::Call::GetVersionEx,
       [](Prepared& t) {
         OsVersion v;
         return t.os.GetVersionExA(&v);
       }},
      {sim::Call::RegOpenKeyEx, [](Prepared& t) { return OpenMaker(t.os) != nullptr; }},
      {sim::Call::RegQueryValueEx,
       [](Prepared& t) {
         uint32_t size = 0;
         return t.os.RegQueryValueExA(t.key, "Path", nullptr, nullptr, &size) == 0;
       }},
      {sim::Call::RegSetValueEx,
       [](Prepared& t) { return t.os.RegSetValueExA(t.key, "New", kRegSz, kValue, 2) == 0; }},
      {sim::Call::RegDeleteValue,
       [](Prepared& t) { return t.os.RegDeleteValueA(t.key, "Path") == 0; }},
      {sim::Call::RegFlushKey, [](Prepared& t) { return t.os.RegFlushKey(t.key) == 0; }},
      {sim::Call::CreateFile,
       [](Prepared& t) {
         return t.os.CreateFileA("C:\\Host\\new.bin", kGenericWrite, 0, kCreateAlways) !=
                kInvalidHandle;
       }},
      {sim::Call::ReadFile,
       [](Prepared& t) {
         char b[4];
         uint32_t d;
         return t.os.ReadFile(t.file, b, 4, &d);
       }},
      {sim::Call::WriteFile,
       [](Prepared& t) {
         uint32_t d;
         return t.os.WriteFile(t.file, "zz", 2, &d);
       }},
      {sim::Call::SetFilePointer,
       [](Prepared& t) { return t.os.SetFilePointer(t.file, 1, kFileBegin, nullptr); }},
      {sim::Call::SetEndOfFile, [](Prepared& t) { return t.os.SetEndOfFile(t.file); }},
      {sim::Call::FlushFileBuffers, [](Prepared& t) { return t.os.FlushFileBuffers(t.file); }},
      {sim::Call::GetFileSize,
       [](Prepared& t) {
         uint64_t s;
         return t.os.GetFileSize(t.file, &s);
       }},
      {sim::Call::GetFileInformationByHandle,
       [](Prepared& t) {
         platform::FileInformation info;
         return t.os.GetFileInformationByHandle(t.file, &info);
       }},
      {sim::Call::GetFullPathName,
       [](Prepared& t) {
         char b[kMaxPathBuffer];
         return t.os.GetFullPathNameA("x", b, sizeof b) != 0;
       }},
      {sim::Call::GetFileAttributes,
       [](Prepared& t) { return t.os.GetFileAttributesA("C:\\Host") != kInvalidAttributes; }},
      {sim::Call::SetFileAttributes,
       [](Prepared& t) { return t.os.SetFileAttributesA("C:\\Host\\data.bin", kAttrReadOnly); }},
      {sim::Call::DeleteFile, [](Prepared& t) { return t.os.DeleteFileA("C:\\Host\\other.txt"); }},
      {sim::Call::MoveFile,
       [](Prepared& t) { return t.os.MoveFileA("C:\\Host\\other.txt", "C:\\Host\\moved.txt"); }},
      {sim::Call::FindFile, [](Prepared& t) { return t.os.FindFile("C:\\Host\\."); }},
      {sim::Call::CreateDirectory,
       [](Prepared& t) { return t.os.CreateDirectoryA("C:\\Host\\New"); }},
      {sim::Call::RemoveDirectory,
       [](Prepared& t) { return t.os.RemoveDirectoryA("C:\\Host\\Empty"); }},
      {sim::Call::OpenFolder,
       [](Prepared& t) {
         Handle folder = t.os.OpenFolderA("C:\\Host");
         return folder != kInvalidHandle && t.os.CloseHandle(folder);
       }},
      {sim::Call::LoadLibrary,
       [](Prepared& t) { return t.os.LoadLibraryA("KERNEL32.DLL") != nullptr; }},
      {sim::Call::GetProcAddress,
       [](Prepared& t) { return t.os.GetProcAddress(t.module, "GetDiskFreeSpaceExA") != nullptr; }},
      {sim::Call::FreeLibrary, [](Prepared& t) { return t.os.FreeLibrary(t.module); }},
      {sim::Call::GetDiskFreeSpaceEx,
       [](Prepared& t) {
         uint64_t a, b, c;
         return t.os.CallGetDiskFreeSpaceEx(t.os.GetProcAddress(t.module, "GetDiskFreeSpaceExA"),
                                            "C:\\", &a, &b, &c);
       }},
      {sim::Call::GetDiskFreeSpace,
       [](Prepared& t) {
         uint32_t a, b, c, d;
         return t.os.GetDiskFreeSpaceA("C:\\", &a, &b, &c, &d);
       }},
      {sim::Call::SHBrowseForFolder,
       [](Prepared& t) { return t.os.SHBrowseForFolderA(BrowseRequest()) != nullptr; }},
      {sim::Call::SHGetPathFromIDList,
       [](Prepared& t) {
         char p[kMaxPathBuffer];
         return t.os.SHGetPathFromIDListA(t.item, p);
       }},
      {sim::Call::SHGetMalloc, [](Prepared& t) { return t.os.SHGetMalloc() != nullptr; }},
      {sim::Call::CreateProcess,
       [](Prepared& t) {
         ProcessInfo info;
         return t.os.CreateProcessA(nullptr, line, 0, nullptr, &info);
       }},
      {sim::Call::GetModuleFileName,
       [](Prepared& t) {
         char b[kMaxPathBuffer];
         return t.os.GetModuleFileNameA(b, sizeof b) != 0;
       }},
      {sim::Call::HeapAlloc, [](Prepared& t) { return t.os.HeapAlloc(16) != nullptr; }},
      {sim::Call::HeapFree, [](Prepared& t) { return t.os.HeapFree(t.memory); }},
      {sim::Call::VirtualAlloc, [](Prepared& t) { return t.os.VirtualAlloc(16) != nullptr; }},
      {sim::Call::VirtualFree, [](Prepared& t) { return t.os.VirtualFree(t.pages); }},
      {sim::Call::MoveFileEx,
       [](Prepared& t) {
         return t.os.CallMoveFileEx(t.os.GetProcAddress(t.module, "MoveFileExA"),
                                    "C:\\Host\\other.txt", nullptr, kMoveFileDelayUntilReboot);
       }},
      {sim::Call::ShutdownBlockReasonCreate,
       [](Prepared& t) {
         t.machine.SetVersion(sim::versions::Win10);
         Module user32 = t.os.LoadLibraryA("USER32.DLL");
         ProcAddress create = t.os.GetProcAddress(user32, "ShutdownBlockReasonCreate");
         const bool ok = t.os.CallShutdownBlockReasonCreate(create, kWindow, "reason");
         if (ok) t.machine.CallShutdownBlockReasonDestroy(
             t.machine.GetProcAddress(user32, "ShutdownBlockReasonDestroy"), kWindow);
         t.os.FreeLibrary(user32);
         return ok;
       }},
      {sim::Call::ShutdownBlockReasonDestroy,
       [](Prepared& t) {
         t.machine.SetVersion(sim::versions::Win10);
         Module user32 = t.os.LoadLibraryA("USER32.DLL");
         ProcAddress create = t.os.GetProcAddress(user32, "ShutdownBlockReasonCreate");
         ProcAddress destroy = t.os.GetProcAddress(user32, "ShutdownBlockReasonDestroy");
         // Straight to the machine: only the Destroy goes through the wrapper.
         t.machine.CallShutdownBlockReasonCreate(create, kWindow, "reason");
         const bool ok = t.os.CallShutdownBlockReasonDestroy(destroy, kWindow);
         if (!ok) t.machine.CallShutdownBlockReasonDestroy(destroy, kWindow);
         t.os.FreeLibrary(user32);
         return ok;
       }},
      {sim::Call::GetWindowsDirectory,
       [](Prepared& t) {
         char b[kMaxPathBuffer];
         return t.os.GetWindowsDirectoryA(b, sizeof b) != 0;
       }},
      {sim::Call::CreateFileWithDescriptor,
       [](Prepared& t) {
         return t.os.CreateFileWithDescriptorA("C:\\Host\\new.bin", kGenericWrite, 0,
                                               kCreateAlways, nullptr) != kInvalidHandle;
       }},
      {sim::Call::GetProcessUser,
       [](Prepared& t) {
         Module advapi = t.machine.LoadLibraryA("ADVAPI32.DLL");
         uint8_t sid[68];
         const long result = t.os.CallGetProcessUser(
             t.machine.GetProcAddress(advapi, "OpenProcessToken"),
             t.machine.GetProcAddress(advapi, "GetTokenInformation"), sid, sizeof sid);
         t.machine.FreeLibrary(advapi);
         return result == 0;
       }},
      {sim::Call::GetFileSecurity,
       [](Prepared& t) {
         Module advapi = t.machine.LoadLibraryA("ADVAPI32.DLL");
         uint8_t sd[256];
         const long result =
             t.os.CallGetFileSecurity(t.machine.GetProcAddress(advapi, "GetFileSecurityA"),
                                      "C:\\Host\\data.bin", kOwnerSecurityInformation, sd,
                                      sizeof sd);
         t.machine.FreeLibrary(advapi);
         return result == 0;
       }},
      {sim::Call::GetShortPathName,
       [](Prepared& t) {
         char b[kMaxPathBuffer];
         return t.os.GetShortPathNameA("C:\\Host\\other.txt", b, sizeof b) != 0;
       }},
  };
  // Every faultable call but the two closes, which still release (tested above).
  std::set<sim::Call> covered;
  for (const FaultCase& c : cases) covered.insert(c.call);
  EXPECT_EQ(covered.size(), static_cast<size_t>(sim::Call::kCount) - 3);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(sim::CallName(c.call));
    for (bool faulted : {false, true}) {
      Prepared t;
      sim::SimulatedWindows& os = t.machine;
      os.AddFile("C:\\Host\\data.bin", "abcd");
      os.AddFile("C:\\Host\\other.txt", "o");
      os.AddFile("C:\\Host\\run.exe", "MZ");
      os.AddFolder("C:\\Host\\Empty");
      os.SetRegString("HKCU\\Software\\Maker", "Path", "C:\\Host");
      os.AddRegKey(sim::kSessionManagerKey);
      os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\Host"});
      t.key = OpenMaker(t.os);
      t.file = t.os.CreateFileA("C:\\Host\\data.bin", kGenericRead | kGenericWrite, 0, kOpenExisting);
      t.module = t.os.LoadLibraryA("KERNEL32.DLL");
      t.item = t.os.SHBrowseForFolderA(BrowseRequest());
      os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\Host"});
      t.memory = t.os.HeapAlloc(8);
      t.pages = t.os.VirtualAlloc(8);
      os.SetModulePath("C:\\Host\\run.exe");
      uint64_t position = 0;
      const sim::Snapshot before = os.TakeSnapshot();
      const Traces traces = TracesOf(os);
      const int calls = os.CallCount(c.call);
      if (faulted) os.FailCall(c.call);
      bool ok = c.run(t);
      EXPECT_EQ(ok, !faulted);
      EXPECT_EQ(os.CallCount(c.call), calls + 1);
      if (!faulted) continue;
      EXPECT_EQ(os.FaultsFired(), 1);
      EXPECT_EQ(os.TakeSnapshot(), before) << os.TakeSnapshot().DiffAgainst(before);
      EXPECT_TRUE(TracesOf(os) == traces);
      EXPECT_EQ(os.browseAnswers.size(), 1u);
      ASSERT_TRUE(t.os.SetFilePointer(t.file, 0, kFileCurrent, &position));
      EXPECT_EQ(position, 0u);
    }
  }
}

}  // namespace
