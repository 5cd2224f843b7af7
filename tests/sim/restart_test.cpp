// The simulated Windows at its next start: a running program's file, short
// names, the delayed MoveFileExA and WININIT.INI, and the restart that
// carries out what was scheduled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

std::string ShortPath(sim::SimulatedWindows& os, const char* path) {
  char buffer[kMaxPathBuffer];
  uint32_t n = os.GetShortPathNameA(path, buffer, sizeof buffer);
  return n == 0 || n >= sizeof buffer ? std::string("(failed)") : std::string(buffer, n);
}

TEST(SimRestart, ShortNames) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\readme.txt", "");
  os.AddFile("C:\\Program Files\\Long Name.html", "");
  os.AddFile("C:\\Program Files\\Long Names.html", "");
  os.AddFile("C:\\Progress Data\\x", "");
  os.AddFile("C:\\a.b.c", "");
  os.AddFile("C:\\\x83\x5C\x83\x74\x83\x67\x83\x45\x83\x46\x83\x41\\x", "");  // ソフトウェア
  struct Case {
    const char* path;
    const char* shortPath;
  } cases[] = {
      {"C:\\Host\\readme.txt", "C:\\HOST\\README.TXT"},
      {"C:\\Program Files\\Long Name.html", "C:\\PROGRA~1\\LONGNA~1.HTM"},
      {"C:\\Program Files\\Long Names.html", "C:\\PROGRA~1\\LONGNA~2.HTM"},
      {"C:\\Progress Data", "C:\\PROGRE~1"},
      {"C:\\a.b.c", "C:\\AB~1.C"},
      {"C:\\\x83\x5C\x83\x74\x83\x67\x83\x45\x83\x46\x83\x41\\x", "C:\\\x83\x5C\x83\x74\x83\x67~1\\X"},
      {"C:\\Host\\", "C:\\HOST\\"},
      {"C:\\", "C:\\"},
      {"C:\\Host\\missing.txt", "(failed)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shortPath, ShortPath(os, c.path)) << c.path;
  char small[8];
  EXPECT_EQ(19u, os.GetShortPathNameA("C:\\Host\\readme.txt", small, sizeof small));
}

TEST(SimRestart, ARunningProgramIsRenamedOnNtOnly) {
  for (const OsVersion& version : {sim::versions::Nt40, sim::versions::Win98}) {
    SCOPED_TRACE(version.platformId);
    sim::SimulatedWindows os;
    os.SetVersion(version);
    os.AddFile("C:\\Host\\Host.exe", "MZ");
    os.HoldRunning("C:\\Host\\Host.exe");
    EXPECT_EQ(kInvalidHandle,
              os.CreateFileA("C:\\Host\\Host.exe", kGenericWrite, 0, kOpenExisting));
    Handle reader = os.CreateFileA("C:\\Host\\Host.exe", kGenericRead, kFileShareRead,
                                   kOpenExisting);
    EXPECT_NE(kInvalidHandle, reader);
    os.CloseHandle(reader);
    EXPECT_FALSE(os.DeleteFileA("C:\\Host\\Host.exe"));
    const bool nt = version.platformId == kPlatformNt;
    os.HoldOpen("C:\\Host\\Other.exe");  // nothing there
    EXPECT_EQ(nt, os.MoveFileA("C:\\Host\\Host.exe", "C:\\Host\\Old.exe"));
    // The program still runs from the renamed file.
    if (nt) {
      EXPECT_FALSE(os.DeleteFileA("C:\\Host\\Old.exe"));
    }
  }
  // Any other open keeps the name on NT as well.
  sim::SimulatedWindows os;
  os.SetVersion(sim::versions::Nt40);
  os.AddFile("C:\\Host\\Host.exe", "MZ");
  os.HoldRunning("C:\\Host\\Host.exe");
  os.HoldOpen("C:\\Host\\Host.exe", kFileShareRead);
  EXPECT_FALSE(os.MoveFileA("C:\\Host\\Host.exe", "C:\\Host\\Old.exe"));
}

TEST(SimRestart, DelayedMoveFileExOnNtOnlyAndForAdministrators) {
  struct Case {
    const char* name;
    OsVersion version;
    bool key;
    bool refuse;
    bool scheduled;
  } cases[] = {
      {"Windows NT", sim::versions::Nt40, true, false, true},
      {"not an administrator", sim::versions::Nt40, true, true, false},
      {"no Session Manager key", sim::versions::WinXp, false, false, false},
      {"Windows 98: the stub", sim::versions::Win98, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows os;
    os.SetVersion(c.version);
    if (c.key) os.AddRegKey(sim::kSessionManagerKey);
    os.RefuseDelayedMoves(c.refuse);
    os.AddFile("C:\\Host\\a.tmp", "a");
    os.AddFile("C:\\Host\\b.tmp", "b");
    Module kernel = os.LoadLibraryA("KERNEL32.DLL");
    ProcAddress proc = os.GetProcAddress(kernel, "MoveFileExA");
    ASSERT_NE(nullptr, proc);
    EXPECT_EQ(c.scheduled, os.CallMoveFileEx(proc, "C:\\Host\\a.tmp", nullptr,
                                             kMoveFileDelayUntilReboot));
    EXPECT_EQ(c.scheduled, os.CallMoveFileEx(proc, "C:\\Host\\b.tmp", nullptr,
                                             kMoveFileDelayUntilReboot));
    EXPECT_FALSE(os.CallMoveFileEx(proc, "C:\\Host\\gone.tmp", nullptr, kMoveFileDelayUntilReboot));
    const std::vector<std::string> both = {"C:\\Host\\a.tmp", "C:\\Host\\b.tmp"};
    EXPECT_EQ(c.scheduled ? both : std::vector<std::string>(), os.ScheduledDeletions());
    os.FreeLibrary(kernel);
    os.Restart();
    EXPECT_EQ(!c.scheduled, os.Exists("C:\\Host\\a.tmp"));
    EXPECT_EQ(!c.scheduled, os.Exists("C:\\Host\\b.tmp"));
    EXPECT_FALSE(os.HasRegValue(sim::kSessionManagerKey, sim::kPendingRenames));
  }
}

TEST(SimRestart, WininitDeletesByShortPathsOnlyAndBecomesWininitBak) {
  sim::SimulatedWindows os;
  os.SetVersion(sim::versions::Win95);
  os.AddFile("C:\\Program Files\\one.tmp", "1");
  os.AddFile("C:\\Program Files\\two.tmp", "2");
  os.AddFile("C:\\Host\\keep.txt", "k");
  os.AddFile("C:\\WINDOWS\\WININIT.INI",
             "[rename]\r\nNUL=C:\\PROGRA~1\\ONE.TMP\r\nNUL=C:\\Program Files\\two.tmp\r\n"
             "[other]\r\nNUL=C:\\HOST\\KEEP.TXT\r\n");
  EXPECT_EQ((std::vector<std::string>{"C:\\PROGRA~1\\ONE.TMP", "C:\\Program Files\\two.tmp"}),
            os.ScheduledDeletions());
  os.Restart();
  EXPECT_FALSE(os.Exists("C:\\Program Files\\one.tmp"));
  EXPECT_TRUE(os.Exists("C:\\Program Files\\two.tmp"));  // a long path is not processed
  EXPECT_TRUE(os.Exists("C:\\Host\\keep.txt"));          // not in [rename]
  EXPECT_FALSE(os.Exists("C:\\WINDOWS\\WININIT.INI"));
  EXPECT_TRUE(os.Exists("C:\\WINDOWS\\WININIT.BAK"));
  EXPECT_TRUE(os.ScheduledDeletions().empty());
}

}  // namespace
