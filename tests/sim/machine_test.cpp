// The rest of the simulated machine: free-space queries, the folder
// browser and its callback, processes, the heap, message boxes, sleeps and
// window messages, the version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

// Checks the parts of the simulated machine that lie outside the file calls, from free space and
// modules to memory and prompts. A test sets the version, limits or queued answers first, makes
// the Win32-style calls, then reads the records and live counts that the machine keeps. Those
// counts show whether handles, modules, item lists and memory blocks were given back. Most calls
// go straight to the local machine; the browser callback goes through Os() and therefore needs a
// ScopedSimulation around it.
TEST(SimFreeSpace, ClassicQueryGivesClustersCappedOnWindows9x) {
  struct {
    OsVersion version;
    uint64_t freeBytes;
    uint32_t expectedFreeClusters;
  } cases[] = {
      {sim::versions::WinXp, 40960, 10},
      {sim::versions::WinXp, 40960 + 4095, 10},            // partial clusters do not count
      {sim::versions::WinXp, uint64_t(8) << 30, 2097152},  // 8 GiB / 4 KiB
      {sim::versions::Win95, uint64_t(8) << 30, 0x7FFF8000u / 4096},  // 2 GiB at most
      {sim::versions::Win95, 40960, 10},
  };
  for (const auto& c : cases) {
    sim::SimulatedWindows os;
    os.SetVersion(c.version);
    // A cluster is 8 * 512 = 4096 bytes, and the count is rounded down: 40960 + 4095 bytes still
    // give 10 clusters. The Windows 95 cap of 0x7FFF8000 bytes gives 524280.
    os.AddDrive('D', c.freeBytes);  // 512-byte sectors, 8 per cluster
    uint32_t spc = 0, bps = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(os.GetDiskFreeSpaceA("D:\\", &spc, &bps, &freeClusters, &total));
    EXPECT_EQ(spc, 8u);
    EXPECT_EQ(bps, 512u);
    EXPECT_EQ(freeClusters, c.expectedFreeClusters) << c.freeBytes;
    EXPECT_GE(total, freeClusters);
  }
}

TEST(SimFreeSpace, ClassicQueryTakesRootsOnly) {
  sim::SimulatedWindows os;
  os.AddShare("\\\\srv\\pub", 8192);
  os.AddFolder("C:\\Host");
  uint32_t spc, bps, freeClusters, total;
  EXPECT_TRUE(os.GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &total));
  // A lone backslash is accepted as a root too.
  EXPECT_TRUE(os.GetDiskFreeSpaceA("\\", &spc, &bps, &freeClusters, &total));
  EXPECT_TRUE(os.GetDiskFreeSpaceA("\\\\SRV\\pub\\", &spc, &bps, &freeClusters, &total));
  // The share has 8192 free bytes, which is two clusters of 4096.
  EXPECT_EQ(freeClusters, 2u);
  EXPECT_FALSE(os.GetDiskFreeSpaceA("E:\\", &spc, &bps, &freeClusters, &total));
  // The closing backslash is part of a root, so the bare drive is refused; a folder below the root
  // is refused even with one.
  EXPECT_FALSE(os.GetDiskFreeSpaceA("C:", &spc, &bps, &freeClusters, &total));
  EXPECT_FALSE(os.GetDiskFreeSpaceA("C:\\Host\\", &spc, &bps, &freeClusters, &total));
}

TEST(SimFreeSpace, ExtendedQueryIsFoundOnlyWhereKernel32ExportsIt) {
  struct {
    OsVersion version;
    bool present;
  } cases[] = {
      {sim::versions::Win95, false},
      {sim::versions::Win95Osr2, true},
      {sim::versions::Win98, true},
      {sim::versions::WinMe, true},
      {sim::versions::Nt40, true},
      {sim::versions::WinXp, true},
      {OsVersion{4, 0, 0x040003E7, kPlatformWindows}, false},  // only the low word counts
  };
  // In the last case the low word of the build is 0x03E7, or 999. Comparing the whole number would
  // make it look far newer and find the export.
  for (const auto& c : cases) {
    sim::SimulatedWindows os;
    os.SetVersion(c.version);
    Module k = os.LoadLibraryA("kernel32.dll");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(os.GetProcAddress(k, "GetDiskFreeSpaceExA") != nullptr, c.present)
        << c.version.major << "." << c.version.minor << "." << c.version.build;
    EXPECT_TRUE(os.FreeLibrary(k));
    // Each load must be matched by a free for the count to return to zero.
    EXPECT_EQ(os.LoadedModules(), 0);
  }
  sim::SimulatedWindows os;
  os.SetVersion(sim::versions::Win95);
  // Overrides what the version alone would decide, so that Windows 95 can have the export as well.
  os.SetHasDiskFreeSpaceEx(true);
  Module k = os.LoadLibraryA("KERNEL32.DLL");
  EXPECT_NE(os.GetProcAddress(k, "GetDiskFreeSpaceExA"), nullptr);
  EXPECT_EQ(os.GetProcAddress(k, "getdiskfreespaceexa"), nullptr);  // exports match exactly
  // This module does not load, and the failed attempt must not raise the count.
  EXPECT_EQ(os.LoadLibraryA("SHELL32.DLL"), nullptr);
  EXPECT_EQ(os.LoadedModules(), 1);
  // USER32 has the session-end reasons, from Windows Vista on only.
  Module u = os.LoadLibraryA("USER32.DLL");
  EXPECT_EQ(os.GetProcAddress(u, "ShutdownBlockReasonCreate"), nullptr);
  // Exports are looked up by the version at the time of the call, so a module loaded earlier gains
  // the function after the change.
  os.SetVersion(sim::versions::Win10);
  EXPECT_NE(os.GetProcAddress(u, "ShutdownBlockReasonCreate"), nullptr);
  EXPECT_EQ(os.GetProcAddress(k, "ShutdownBlockReasonCreate"), nullptr);
  EXPECT_TRUE(os.FreeLibrary(u));
  EXPECT_EQ(os.LoadedModules(), 1);
}

TEST(SimFreeSpace, ExtendedQueryGivesTheVolumesFreeBytes) {
  sim::SimulatedWindows os;
  // 5 << 32 is 20 GiB and its low 32 bits are zero, so a result cut to 32 bits would show up as 0.
  os.AddDrive('E', uint64_t(5) << 32);
  os.AddFile("E:\\used.bin", std::string(100, 'u'));
  Module k = os.LoadLibraryA("KERNEL32.DLL");
  ProcAddress proc = os.GetProcAddress(k, "GetDiskFreeSpaceExA");
  uint64_t caller = 0, total = 0, free = 0;
  ASSERT_TRUE(os.CallGetDiskFreeSpaceEx(proc, "E:\\", &caller, &total, &free));
  EXPECT_EQ(free, uint64_t(5) << 32);
  EXPECT_EQ(caller, free);
  // The added file does not lower the free bytes; its 100 bytes count towards the total instead.
  EXPECT_EQ(total, free + 100);
  EXPECT_FALSE(os.CallGetDiskFreeSpaceEx(proc, "F:\\", &caller, &total, &free));
  // A null procedure, as looked up on a system without the export, gives a failure.
  EXPECT_FALSE(os.CallGetDiskFreeSpaceEx(nullptr, "E:\\", &caller, &total, &free));
  os.FreeLibrary(k);
}

// Answers the browser's first message by sending back the start folder, which arrives in data from
// the request's callbackData. Other messages are ignored with 0. It has no machine at hand, so it
// relies on Os() giving the one under test.
int PreselectCallback(Window browser, unsigned message, intptr_t, intptr_t data) {
  if (message == kBffmInitialized) {
    Os().SendMessageA(browser, kBffmSetSelectionA, 1, data);
  }
  return 0;
}

TEST(SimBrowser, CallbackPreselectsAndTheAnswerGivesAPath) {
  sim::SimulatedWindows os;
  // Makes this machine the one Os() returns; the callback would otherwise not reach it.
  sim::ScopedSimulation scope(os);
  os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "D:\\Games"});
  // Travels as a bare address inside an integer, so the text must outlive the browse call.
  static const char start[] = "C:\\Program Files\\Host";
  BrowseRequest request;
  request.title = "Choose a folder";
  request.callback = PreselectCallback;
  request.callbackData = reinterpret_cast<intptr_t>(start);
  ItemList items = os.SHBrowseForFolderA(request);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(os.browses.size(), 1u);
  EXPECT_EQ(os.browses[0].title, "Choose a folder");
  EXPECT_TRUE(os.browses[0].preselectionSent);
  EXPECT_EQ(os.browses[0].preselection, start);
  // The selection message is kept with the browse and not among the ordinary sent messages.
  EXPECT_TRUE(os.sentMessages.empty());
  char path[kMaxPathBuffer];
  EXPECT_TRUE(os.SHGetPathFromIDListA(items, path));
  EXPECT_STREQ(path, "D:\\Games");

  EXPECT_EQ(os.LiveItemLists(), 1);
  ShellAllocator malloc = os.SHGetMalloc();
  ASSERT_NE(malloc, nullptr);
  EXPECT_EQ(os.LiveShellAllocators(), 1);
  // The item list is freed through the allocator, so this has to come before the allocator is
  // released.
  os.ShellFree(malloc, items);
  os.ShellRelease(malloc);
  EXPECT_EQ(os.LiveItemLists(), 0);
  EXPECT_EQ(os.LiveShellAllocators(), 0);
}

TEST(SimBrowser, CancelVirtualItemsAndLongPaths) {
  sim::SimulatedWindows os;
  os.browseAnswers.push_back({sim::BrowseAnswer::Cancel, ""});
  os.browseAnswers.push_back({sim::BrowseAnswer::ChooseVirtualItem, ""});
  // 3 + 257 makes 260 characters, which leaves no room for the closing zero within the 260 of
  // MAX_PATH.
  os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\" + std::string(257, 'x')});
  BrowseRequest request;
  EXPECT_EQ(os.SHBrowseForFolderA(request), nullptr);
  ItemList virtualItem = os.SHBrowseForFolderA(request);
  ASSERT_NE(virtualItem, nullptr);
  // The old contents show that a failed conversion empties the path instead of leaving it as it
  // was.
  char path[kMaxPathBuffer] = "junk";
  EXPECT_FALSE(os.SHGetPathFromIDListA(virtualItem, path));
  EXPECT_STREQ(path, "");
  ItemList tooLong = os.SHBrowseForFolderA(request);
  EXPECT_FALSE(os.SHGetPathFromIDListA(tooLong, path));
  EXPECT_EQ(os.SHBrowseForFolderA(request), nullptr);  // none queued: the user cancels
  EXPECT_EQ(os.browses.size(), 4u);
  EXPECT_FALSE(os.browses[0].preselectionSent);
  // The virtual item and the overlong path each gave a list that is still live, though neither
  // turned into a path; the two cancelled calls gave none.
  EXPECT_EQ(os.LiveItemLists(), 2);
}

TEST(SimProcess, LaunchesAreRecordedAndNeedTheProgramAndFolder) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\setup.exe", "MZ");
  // An array and not a literal, because CreateProcessA takes a command line it may write to.
  char line[] = "\"C:\\Host\\setup.exe\" /s";
  ProcessInfo info;
  ASSERT_TRUE(
      os.CreateProcessA("C:\\Host\\setup.exe", line, kCreateNewProcessGroup, "C:\\Host\\", &info));
  ASSERT_EQ(os.launches.size(), 1u);
  EXPECT_EQ(os.launches[0].application, "C:\\Host\\setup.exe");
  EXPECT_EQ(os.launches[0].commandLine, line);
  EXPECT_EQ(os.launches[0].currentFolder, "C:\\Host\\");
  EXPECT_EQ(os.launches[0].flags, uint32_t(kCreateNewProcessGroup));
  // A launch opens two handles, for the process and its first thread, and the caller must close
  // both.
  EXPECT_EQ(os.OpenHandleCount(), 2);
  EXPECT_TRUE(os.CloseHandle(info.thread));
  EXPECT_TRUE(os.CloseHandle(info.process));
  EXPECT_EQ(os.OpenHandleCount(), 0);

  EXPECT_FALSE(os.CreateProcessA("C:\\Host\\missing.exe", line, 0, nullptr, &info));
  EXPECT_FALSE(os.CreateProcessA("C:\\Host\\setup.exe", line, 0, "C:\\Nowhere", &info));
  EXPECT_TRUE(os.CreateProcessA(nullptr, line, 0, nullptr, &info));  // program from the line
  os.launchFails = true;
  EXPECT_FALSE(os.CreateProcessA("C:\\Host\\setup.exe", line, 0, nullptr, &info));
  // Attempts are recorded whether or not they succeed: two successes and three failures make five.
  EXPECT_EQ(os.launches.size(), 5u);
  // These two belong to the launch with the program taken from the line; the failed ones opened
  // none.
  EXPECT_EQ(os.OpenHandleCount(), 2);
}

TEST(SimHeap, AllocationsAreRealTrackedAndLimited) {
  sim::SimulatedWindows os;
  void* a = os.HeapAlloc(100);
  void* b = os.HeapAlloc(50);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Writing all 100 bytes shows that the block is real memory and not just an entry in a table.
  std::memset(a, 1, 100);
  EXPECT_EQ(os.LiveAllocations(), 2u);
  EXPECT_TRUE(os.HeapFree(a));
  // A block already freed and an address that never came from the heap are both refused without
  // harm to the count.
  EXPECT_FALSE(os.HeapFree(a));
  int local = 0;
  EXPECT_FALSE(os.HeapFree(&local));
  void* c = os.HeapAlloc(20);
  // The peak stays at 100 + 50: after the first block is freed, the new one brings the live total
  // to just 70.
  EXPECT_EQ(os.PeakHeapBytes(), 150u);
  // The limit applies to a single request, not to the sum: 64 bytes are granted although 70 are
  // already live.
  os.SetHeapLimit(64);
  EXPECT_EQ(os.HeapAlloc(65), nullptr);
  void* d = os.HeapAlloc(64);
  EXPECT_NE(d, nullptr);
  EXPECT_TRUE(os.HeapFree(b));
  EXPECT_TRUE(os.HeapFree(c));
  EXPECT_TRUE(os.HeapFree(d));
  EXPECT_EQ(os.LiveAllocations(), 0u);
}

// Windows 95, 98 and Me refuse a heap block of 256 MB less 104 bytes and
// grant pages of that size; pages come out of a 32-bit process's address
// space, in 64 KiB steps, and go back to it.
TEST(SimHeap, NineXHeapsHaveACeilingThatPagesDoNot) {
  for (const platform::OsVersion& version :
       {sim::versions::Win95, sim::versions::Win98, sim::versions::WinMe}) {
    sim::SimulatedWindows os;
    os.SetVersion(version);
    EXPECT_EQ(os.HeapAlloc(sim::kNineXHeapCeiling), nullptr);
    EXPECT_EQ(platform::kErrorNotEnoughMemory, os.LastError());
    EXPECT_EQ(os.HeapAlloc(512u << 20), nullptr);
    void* pages = os.VirtualAlloc(sim::kNineXHeapCeiling);
    ASSERT_NE(pages, nullptr);
    // Reads the last byte, so the whole size must be there and not just its beginning.
    EXPECT_EQ(static_cast<const char*>(pages)[sim::kNineXHeapCeiling - 1], 0);  // cleared
    // Heap blocks and pages are kept apart, each to be released by its own call; the refused
    // HeapFree leaves the pages live.
    EXPECT_FALSE(os.HeapFree(pages));  // not a heap block
    EXPECT_TRUE(os.VirtualFree(pages));
    EXPECT_FALSE(os.VirtualFree(pages));
    EXPECT_EQ(os.LiveAllocations(), 0u);
  }
}

TEST(SimHeap, PagesComeOutOfTheAddressSpace) {
  sim::SimulatedWindows os;
  // Room for exactly three steps of 64 KiB.
  os.SetAddressSpace(3 * 65536);
  // One byte over a step costs a whole second one, so together with the next block the space is
  // used up.
  void* a = os.VirtualAlloc(65536 + 1);  // two steps
  void* b = os.VirtualAlloc(65536);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(os.VirtualAlloc(2), nullptr);  // a fourth step does not fit
  EXPECT_EQ(platform::kErrorNotEnoughMemory, os.LastError());
  EXPECT_TRUE(os.VirtualFree(b));
  // Asking for zero bytes still succeeds, in the step that freeing b gave back.
  void* c = os.VirtualAlloc(0);  // a page all the same
  EXPECT_NE(c, nullptr);
  // The peak counts the bytes asked for, 65537 + 65536, and not the steps they occupy.
  EXPECT_EQ(os.PeakHeapBytes(), 65536u * 2 + 1);
  int local = 0;
  EXPECT_FALSE(os.VirtualFree(&local));
  EXPECT_TRUE(os.VirtualFree(nullptr));
  EXPECT_TRUE(os.VirtualFree(a));
  EXPECT_TRUE(os.VirtualFree(c));
  EXPECT_EQ(os.LiveAllocations(), 0u);
  // Zero drops the limit set above, and the size then follows from the version.
  os.SetAddressSpace(0);
  os.SetVersion(sim::versions::Win98);
  EXPECT_EQ(os.AddressSpace(), sim::kNineXAddressSpace);
  EXPECT_EQ(os.VirtualAlloc(sim::kNineXAddressSpace + 1), nullptr);
  // Windows NT: what the installer was granted under Wine, and no more.
  os.SetVersion(sim::versions::WinXp);
  void* packed = os.VirtualAlloc(300);
  // Granted while the small block is live. The larger request below is refused although this one
  // has been freed by then, so the refusal does not come from space still in use.
  void* expansion = os.VirtualAlloc(1120000000u);  // cleared pages, never touched here
  EXPECT_NE(packed, nullptr);
  EXPECT_NE(expansion, nullptr);
  EXPECT_TRUE(os.VirtualFree(expansion));
  EXPECT_EQ(os.VirtualAlloc(1140000000u), nullptr);
  EXPECT_TRUE(os.VirtualFree(packed));
}

TEST(SimUser, MessageBoxesTakeScriptedAnswersAndRecordEverything) {
  sim::SimulatedWindows os;
  // The answer is queued before a box that has only an OK button; that box must not use it up.
  os.messageAnswers.push_back(kIdYes);
  EXPECT_EQ(os.MessageBoxA(nullptr, "Done.", "Title", kMbOk), kIdOk);  // keeps the queued answer
  EXPECT_EQ(os.MessageBoxA(nullptr, "Overwrite?", "Title", kMbYesNo), kIdYes);
  EXPECT_EQ(os.unexpectedPrompts, 0);
  // With no answer left the box returns No and is counted as unexpected. The extra 0x20 in the
  // type must not hide that it is a yes-or-no question.
  EXPECT_EQ(os.MessageBoxA(nullptr, "Again?", "Title", kMbYesNo | 0x20), kIdNo);
  EXPECT_EQ(os.unexpectedPrompts, 1);
  EXPECT_EQ(os.MessageTexts(), (std::vector<std::string>{"Done.", "Overwrite?", "Again?"}));
  EXPECT_EQ(os.messages[1].answer, kIdYes);
  EXPECT_EQ(os.messages[2].type, uint32_t(kMbYesNo | 0x20));

  os.Sleep(1000);
  // A sleep of zero is recorded like any other.
  os.Sleep(0);
  EXPECT_EQ(os.sleeps, (std::vector<uint32_t>{1000, 0}));
  Window w = reinterpret_cast<Window>(0x42);
  // A message to an ordinary window gets 0 as its result and is kept in the record.
  EXPECT_EQ(os.SendMessageA(w, 0x10, 1, 2), 0);
  ASSERT_EQ(os.sentMessages.size(), 1u);
  EXPECT_EQ(os.sentMessages[0].window, w);
  EXPECT_EQ(os.sentMessages[0].message, 0x10u);
}

TEST(SimMachine, VersionAndCommandLine) {
  sim::SimulatedWindows os;
  OsVersion v;
  ASSERT_TRUE(os.GetVersionExA(&v));
  // Without SetVersion the machine is a Windows NT of major version 5.
  EXPECT_EQ(v.platformId, uint32_t(kPlatformNt));
  EXPECT_EQ(v.major, 5u);
  os.SetVersion(sim::versions::Win98);
  // The version is asked again because the structure filled earlier does not follow the change.
  ASSERT_TRUE(os.GetVersionExA(&v));
  EXPECT_EQ(v.minor, 10u);
  os.SetCommandLine("\"C:\\setup.exe\" /x");
  EXPECT_STREQ(os.GetCommandLineA(), "\"C:\\setup.exe\" /x");
}

}  // namespace
