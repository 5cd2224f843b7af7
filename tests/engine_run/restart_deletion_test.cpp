// Set-aside copies of replaced host files that cannot be deleted after a
// good run: scheduled for deletion at the next restart (Windows NT: the
// delayed MoveFileExA; Windows 9x: WININIT.INI), the run a success all the
// same, and after the restart nothing left but what the run installed.
#include <gtest/gtest.h>

#include "engine/restart_deletion.h"
#include "run_fixture.h"

namespace run_test {
namespace {

using sim::Call;
using ::testing::ElementsAre;

const char kWininit[] = "C:\\WINDOWS\\WININIT.INI";
const char kWininitBak[] = "C:\\WINDOWS\\WININIT.BAK";

// A host machine as Windows has it: the Windows folder and the key where
// Windows NT keeps what it does at its next start.
void AddWindows(sim::SimulatedWindows& os, const platform::OsVersion& version) {
  os.SetVersion(version);
  os.AddFolder("C:\\WINDOWS");
  os.AddRegKey(sim::kSessionManagerKey);
}

// The machine's state without WININIT.BAK, which the restart of Windows 9x
// leaves for every WININIT.INI it processed.
sim::Snapshot WithoutWininitBak(sim::Snapshot s) {
  s.files.erase("C:\\WINDOWS\\WININIT.BAK");
  return s;
}

enum class Hold { None, RunningProgram, ViewerOfTheCopy };

struct Outcome {
  StepResult result = kStop;
  std::vector<std::string> messages;
  std::vector<std::string> scheduled;
  bool copyLeft = false;
  Bytes pendingValue;
  Bytes wininit;
  int moveFileExCalls = 0;
  sim::Snapshot afterRestart;
};

// One good run that replaces `original` (under C:\Host\) with a new file;
// the host file is held as `hold` says. The copy is set aside next to it.
Outcome RunReplacing(const platform::OsVersion& version, const std::string& relative, Hold hold) {
  Outcome out;
  Scenario s;
  AddWindows(s.os, version);
  const std::string original = "C:\\Host\\" + relative;
  const std::string copy = original.substr(0, original.rfind('\\') + 1) + "~SFX0001.TMP";
  s.os.AddFile(original, "MZ host's own", platform::kAttrArchive);
  if (hold == Hold::RunningProgram) s.os.HoldRunning(original);
  s.Load({Stored(relative, "MZ new")});
  // A viewer that opens the set-aside copy as soon as it is there.
  s.progress.onPos = [&](int) {
    if (hold == Hold::ViewerOfTheCopy) s.os.HoldOpen(copy, platform::kFileShareRead);
  };
  out.result = s.RunJob();
  out.messages = s.os.MessageTexts();
  out.scheduled = s.os.ScheduledDeletions();
  out.copyLeft = s.os.Exists(copy);
  out.pendingValue = s.os.GetRegValue(sim::kSessionManagerKey, sim::kPendingRenames).data;
  out.wininit = s.os.FileData(kWininit);
  out.moveFileExCalls = s.os.CallCount(Call::MoveFileEx);
  s.job.reset();
  s.os.Restart();
  out.afterRestart = WithoutWininitBak(s.os.TakeSnapshot());
  return out;
}

TEST(RestartDeletion, ACopyThatCannotBeDeletedIsDeletedAtTheNextRestart) {
  struct Case {
    const char* name;
    platform::OsVersion version;
    std::string relative;
    Hold hold;
    std::string scheduled;  // as the schedule names it
    Bytes pendingValue;     // Windows NT
    Bytes wininit;          // Windows 9x
  };
  const Case cases[] = {
      {"Windows NT 4.0, the host program running", sim::versions::Nt40, "Host.exe",
       Hold::RunningProgram, "C:\\Host\\~SFX0001.TMP",
       Bytes("\\??\\C:\\Host\\~SFX0001.TMP") + Bytes(3, '\0'), ""},
      {"Windows XP, the host program running in a long-named folder", sim::versions::WinXp,
       "Program Files\\Host.exe", Hold::RunningProgram, "C:\\Host\\Program Files\\~SFX0001.TMP",
       Bytes("\\??\\C:\\Host\\Program Files\\~SFX0001.TMP") + Bytes(3, '\0'), ""},
      // WININIT.INI names files by their short paths only.
      {"Windows 98, a viewer holding the copy, in a long-named folder", sim::versions::Win98,
       "Program Files\\Map.dat", Hold::ViewerOfTheCopy, "C:\\HOST\\PROGRA~1\\~SFX0001.TMP", "",
       "[rename]\r\nNUL=C:\\HOST\\PROGRA~1\\~SFX0001.TMP\r\n"},
      {"the first Windows 95, a viewer holding the copy", sim::versions::Win95, "Map.dat",
       Hold::ViewerOfTheCopy, "C:\\HOST\\~SFX0001.TMP", "", "[rename]\r\nNUL=C:\\HOST\\~SFX0001.TMP\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome clean = RunReplacing(c.version, c.relative, Hold::None);
    ASSERT_EQ(kGoOn, clean.result);
    EXPECT_TRUE(clean.scheduled.empty());
    EXPECT_FALSE(clean.copyLeft);

    const Outcome held = RunReplacing(c.version, c.relative, c.hold);
    EXPECT_EQ(kGoOn, held.result);
    EXPECT_THAT(held.messages, ElementsAre());
    EXPECT_TRUE(held.copyLeft);
    EXPECT_THAT(held.scheduled, ElementsAre(c.scheduled));
    EXPECT_EQ(c.pendingValue, held.pendingValue);
    EXPECT_EQ(c.wininit, held.wininit);
    // Windows 9x is never asked for its failing MoveFileExA.
    EXPECT_EQ(c.version.platformId == platform::kPlatformNt ? 1 : 0, held.moveFileExCalls);
    // After the restart the machine is as after a run whose copy went at once.
    EXPECT_EQ(clean.afterRestart, held.afterRestart)
        << held.afterRestart.DiffAgainst(clean.afterRestart);
  }
}

// WININIT.INI goes into the Windows folder whatever its last character:
// \x83\x5C (ソ) ends in the byte of a backslash and still needs one.
TEST(RestartDeletion, WininitLandsInAWindowsFolderEndingInADoubleByteCharacter) {
  const std::string folder = "C:\\\x83\x5C";
  Scenario s;
  s.os.SetVersion(sim::versions::Win98);
  s.os.SetWindowsFolder(folder);
  s.os.AddFolder(folder);
  s.os.AddFile("C:\\Host\\Map.dat", "host's own");
  s.Load({Stored("Map.dat", "new")});
  s.progress.onPos = [&](int) { s.os.HoldOpen("C:\\Host\\~SFX0001.TMP", platform::kFileShareRead); };
  ASSERT_EQ(kGoOn, s.RunJob());
  EXPECT_EQ("[rename]\r\nNUL=C:\\HOST\\~SFX0001.TMP\r\n", s.os.FileData(folder + "\\WININIT.INI"));
  EXPECT_FALSE(s.os.Exists(folder + "WININIT.INI"));
  s.job.reset();
  s.os.Restart();
  EXPECT_FALSE(s.os.Exists("C:\\Host\\~SFX0001.TMP"));
  EXPECT_EQ("new", s.os.FileData("C:\\Host\\Map.dat"));
}

TEST(RestartDeletion, ARunThatCannotScheduleItsCopyStillSucceeds) {
  Scenario s;
  AddWindows(s.os, sim::versions::Nt40);
  s.os.RefuseDelayedMoves(true);  // no administrator
  s.os.AddFile("C:\\Host\\Host.exe", "MZ host's own");
  s.os.HoldRunning("C:\\Host\\Host.exe");
  s.Load({Stored("Host.exe", "MZ new")});
  EXPECT_EQ(kGoOn, s.RunJob());
  EXPECT_THAT(s.os.MessageTexts(), ElementsAre());
  EXPECT_EQ("MZ new", s.os.FileData("C:\\Host\\Host.exe"));
  EXPECT_EQ("MZ host's own", s.os.FileData("C:\\Host\\~SFX0001.TMP"));
  EXPECT_TRUE(s.os.ScheduledDeletions().empty());
  EXPECT_EQ(0, s.os.LoadedModules());
}

TEST(RestartDeletion, EveryCopyOfTheRunIsScheduled) {
  for (const platform::OsVersion& version : {sim::versions::Nt40, sim::versions::WinMe}) {
    SCOPED_TRACE(version.platformId);
    Scenario s;
    AddWindows(s.os, version);
    s.os.AddFile("C:\\Host\\A.dat", "a");
    s.os.AddFile("C:\\Host\\Data\\B.dat", "b");
    s.Load({Stored("A.dat", "new a"), Stored("Data\\B.dat", "new b")});
    s.os.FailCall(Call::DeleteFile, 1, /*persistent=*/true);
    EXPECT_EQ(kGoOn, s.RunJob());
    const bool nt = version.platformId == platform::kPlatformNt;
    // The run's journal cannot be deleted either.
    EXPECT_THAT(s.os.ScheduledDeletions(),
                nt ? ElementsAre("C:\\Host\\~SFX0001.TMP", "C:\\Host\\Data\\~SFX0001.TMP",
                                 "C:\\Host\\~SFXJRNL.TMP")
                   : ElementsAre("C:\\HOST\\~SFX0001.TMP", "C:\\HOST\\DATA\\~SFX0001.TMP",
                                 "C:\\HOST\\~SFXJRNL.TMP"));
    s.os.ClearFaults();
    s.job.reset();
    s.os.Restart();
    EXPECT_FALSE(s.os.Exists("C:\\Host\\~SFX0001.TMP"));
    EXPECT_FALSE(s.os.Exists("C:\\Host\\Data\\~SFX0001.TMP"));
    EXPECT_EQ("new a", s.os.FileData("C:\\Host\\A.dat"));
    EXPECT_TRUE(s.os.ScheduledDeletions().empty());
  }
}

// The lines go into the [rename] section of the WININIT.INI that is there,
// every other byte of it kept, other programs' "NUL" lines included.
TEST(RestartDeletion, WininitKeepsWhatIsThereAndGainsItsLinesInTheRenameSection) {
  struct Case {
    const char* name;
    Bytes before;  // empty: no WININIT.INI
    Bytes after;
  };
  const Bytes ours = "NUL=C:\\HOST\\~SFX0001.TMP\r\nNUL=C:\\HOST\\~SFX0002.TMP\r\n";
  const Case cases[] = {
      {"no WININIT.INI", "", "[rename]\r\n" + ours},
      {"no [rename] section", "[boot]\r\nx=1\r\n", "[boot]\r\nx=1\r\n[rename]\r\n" + ours},
      {"a last line without its line end", "[boot]\r\nx=1", "[boot]\r\nx=1\r\n[rename]\r\n" + ours},
      {"another program's lines, a section after",
       "[rename]\r\nNUL=C:\\OTHER.TMP\r\nC:\\NEW.DLL=C:\\TEMP\\NEW.DLL\r\n[later]\r\ny=2\r\n",
       "[rename]\r\nNUL=C:\\OTHER.TMP\r\nC:\\NEW.DLL=C:\\TEMP\\NEW.DLL\r\n" + ours +
           "[later]\r\ny=2\r\n"},
      {"a header in other letters and blanks, lines ending in LF, no line end at the end",
       "; comment\n  [Rename] \nNUL=C:\\OTHER.TMP",
       "; comment\n  [Rename] \nNUL=C:\\OTHER.TMP\r\n" + ours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows os;
    sim::ScopedSimulation scope(os);
    AddWindows(os, sim::versions::Win98);
    os.AddFile("C:\\Host\\~SFX0001.TMP", "1");
    os.AddFile("C:\\Host\\~SFX0002.TMP", "2");
    if (!c.before.empty()) os.AddFile(kWininit, c.before);
    CStringList paths;
    paths.AddTail("C:\\Host\\~SFX0001.TMP");
    paths.AddTail("C:\\Host\\~SFX0002.TMP");
    EXPECT_TRUE(ScheduleDeletionAtRestart(paths));
    EXPECT_EQ(c.after, os.FileData(kWininit));
    EXPECT_THAT(os.profileFlushes, ElementsAre(kWininit));
    EXPECT_EQ(0, os.OpenFileCount());
    os.Restart();
    EXPECT_FALSE(os.Exists("C:\\Host\\~SFX0001.TMP"));
    EXPECT_FALSE(os.Exists("C:\\Host\\~SFX0002.TMP"));
    EXPECT_EQ(c.after, os.FileData(kWininitBak));
  }
}

TEST(RestartDeletion, AFailedWininitWriteLeavesTheFileAsItWas) {
  const Bytes before = "[rename]\r\nNUL=C:\\OTHER.TMP\r\n[later]\r\ny=2\r\n";
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    sim::SimulatedWindows os;
    sim::ScopedSimulation scope(os);
    AddWindows(os, sim::versions::Win98);
    os.AddFile("C:\\Host\\~SFX0001.TMP", "1");
    os.AddFile(kWininit, before);
    CStringList paths;
    paths.AddTail("C:\\Host\\~SFX0001.TMP");
    // The first write is the new lines, the second the rest of the file.
    os.FailCall(Call::WriteFile, nth);
    EXPECT_FALSE(ScheduleDeletionAtRestart(paths));
    EXPECT_EQ(before, os.FileData(kWininit));
    EXPECT_EQ(0, os.OpenFileCount());
  }
}

}  // namespace
}  // namespace run_test
