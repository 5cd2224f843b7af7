// The end of the run: the install marker and the host's uninstall log, and
// the undo of both when the run fails after the marker was written.
#include <gtest/gtest.h>

#include "engine/uninstall_log.h"
#include "run_fixture.h"
#include "support/install_job_setup.h"

namespace run_test {
namespace {

using sim::Call;
using ::testing::ElementsAre;

const Bytes kMarker("\x01\x00\x00\x00", 4);

TEST(UninstallLogText, SplitsOnEveryCrAndLfAndDropsEmptyPieces) {
  const Bytes log = "a\r\n\r\nb\rc\n\n d \r";
  EXPECT_THAT(uninstall_log::SplitLines(log.data(), log.size()), ElementsAre("a", "b", "c", " d "));
  EXPECT_THAT(uninstall_log::SplitLines("x\r\nlast", 7), ElementsAre("x", "last"));
  EXPECT_TRUE(uninstall_log::SplitLines(nullptr, 0).empty());
  EXPECT_TRUE(uninstall_log::LacksFinalLineEnd("x\r\nlast", 7));
  EXPECT_FALSE(uninstall_log::LacksFinalLineEnd("x\r", 2));
  EXPECT_FALSE(uninstall_log::LacksFinalLineEnd("", 0));
  EXPECT_EQ("ADDDIR C:\\A\\", uninstall_log::LineFor("C:\\A\\"));
  EXPECT_EQ("C:\\A\\\x83\x5C", uninstall_log::LineFor("C:\\A\\\x83\x5C"));  // a file
}

class Completion : public RunFixture {
 protected:
  void Prepare(const Bytes& log, const std::vector<std::string>& items,
               uint32_t attributes = platform::kAttrReadOnly | platform::kAttrArchive) {
    AddHost(log, attributes);
    Load({});
    AttachHost();
    for (const auto& item : items) InstallJobSetup::CreatedItems(*job).AddTail(item.c_str());
  }
};

const std::vector<std::string> kExampleItems = {"C:\\Host\\Data\\New\\",
                                                "C:\\Host\\Data\\New\\Map.dat"};
const char kExampleLines[] = "ADDDIR C:\\Host\\Data\\New\\\r\nC:\\Host\\Data\\New\\Map.dat\r\n";

TEST_F(Completion, UninstallLogCases) {
  struct Case {
    const char* name;
    Bytes log;
    std::vector<std::string> items;
    Bytes expected;
  } cases[] = {
      {"CR LF log", "C:\\Host\\Host.exe\r\n", kExampleItems,
       Bytes("C:\\Host\\Host.exe\r\n") + kExampleLines},
      {"LF-only log listing the file", "a\nC:\\Host\\Data\\New\\Map.dat\n", kExampleItems,
       "a\nC:\\Host\\Data\\New\\Map.dat\nADDDIR C:\\Host\\Data\\New\\\r\n"},
      {"CR-only log listing the folder", "ADDDIR C:\\Host\\Data\\New\\\rb\r", kExampleItems,
       "ADDDIR C:\\Host\\Data\\New\\\rb\rC:\\Host\\Data\\New\\Map.dat\r\n"},
      {"blank lines kept", "\r\n\r\n\nx\r\n\r\n", kExampleItems,
       Bytes("\r\n\r\n\nx\r\n\r\n") + kExampleLines},
      {"other letter case", "c:\\host\\data\\new\\map.dat\r\n", kExampleItems,
       Bytes("c:\\host\\data\\new\\map.dat\r\n") + kExampleLines},
      {"trailing blank counts", "C:\\Host\\Data\\New\\Map.dat \r\n", kExampleItems,
       Bytes("C:\\Host\\Data\\New\\Map.dat \r\n") + kExampleLines},
      {"folder line without its backslash", "ADDDIR C:\\Host\\Data\\New\r\n", kExampleItems,
       Bytes("ADDDIR C:\\Host\\Data\\New\r\n") + kExampleLines},
      {"empty log", "", kExampleItems, kExampleLines},
      {"two equal new lines", "x\r\n", {"C:\\Host\\a.dat", "C:\\Host\\a.dat"},
       "x\r\nC:\\Host\\a.dat\r\nC:\\Host\\a.dat\r\n"},
      {"no final line end", "x", kExampleItems, Bytes("x\r\n") + kExampleLines},
      {"unended last line listing the file", "C:\\Host\\Data\\New\\Map.dat", kExampleItems,
       "C:\\Host\\Data\\New\\Map.dat\r\nADDDIR C:\\Host\\Data\\New\\\r\n"},
      {"all listed, no final line end", "ADDDIR C:\\Host\\Data\\New\\\nC:\\Host\\Data\\New\\Map.dat",
       kExampleItems, "ADDDIR C:\\Host\\Data\\New\\\nC:\\Host\\Data\\New\\Map.dat"},
      {"nothing created", "x", {}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.log, c.items);
    EXPECT_EQ(kGoOn, InstallJobSetup::UpdateUninstallLog(*job));
    EXPECT_EQ(c.expected, os.FileData(kLogPath));
    EXPECT_EQ(platform::kAttrReadOnly | platform::kAttrArchive, os.Attributes(kLogPath));
    EXPECT_TRUE(os.messages.empty());
    job.reset();
    platform::Os().SetFileAttributesA(kLogPath, platform::kAttrNormal);
    platform::Os().DeleteFileA(kLogPath);
    platform::Os().DeleteFileA(kPackagePath);
  }
}

TEST_F(Completion, LogIsReadOnlyAfterwardsKeepingItsOtherAttributes) {
  struct Case {
    uint32_t before, after;
  } cases[] = {
      {platform::kAttrReadOnly | platform::kAttrArchive, platform::kAttrReadOnly | platform::kAttrArchive},
      {platform::kAttrArchive, platform::kAttrReadOnly | platform::kAttrArchive},
      {0, platform::kAttrReadOnly},
      {platform::kAttrReadOnly, platform::kAttrReadOnly},
      {platform::kAttrHidden, platform::kAttrHidden | platform::kAttrReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Prepare("x\r\n", kExampleItems, c.before);
    EXPECT_EQ(kGoOn, InstallJobSetup::UpdateUninstallLog(*job));
    EXPECT_EQ(c.after, os.Attributes(kLogPath) & ~platform::kAttrNormal);
    EXPECT_EQ(Bytes("x\r\n") + kExampleLines, os.FileData(kLogPath));
    job.reset();
    platform::Os().SetFileAttributesA(kLogPath, platform::kAttrNormal);
    platform::Os().DeleteFileA(kLogPath);
    platform::Os().DeleteFileA(kPackagePath);
  }
}

// Whole runs with a host.
class HostRun : public RunFixture {
 protected:
  void SetUp() override {
    os.AddFolder("C:\\Host\\Data");
    AddHost("C:\\Host\\Host.exe\r\nC:\\Host\\Data\\Old.dat", platform::kAttrReadOnly | platform::kAttrArchive);
    os.AddFile("C:\\Host\\Data\\Old.dat", "old host file");
  }
  void LoadExample() {
    Load({Stored("Data\\New\\Map.dat", "map"), Stored("Data\\Old.dat", "replaced")});
    AttachHost();
  }
  // Arms `arm` right after the last entry, when the completion begins.
  void AtCompletion(std::function<void()> arm) {
    progress.onPos = [this, arm](int done) {
      if (static_cast<uint32_t>(done) == job->EntryCount()) arm();
    };
  }
};

TEST_F(HostRun, GoodRunWritesMarkerAndLogLines) {
  LoadExample();
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_TRUE(os.messages.empty());
  sim::RegValue marker = os.GetRegValue(kMarkerKey, kPackageId);
  EXPECT_EQ(static_cast<uint32_t>(platform::kRegBinary), marker.type);
  EXPECT_EQ(kMarker, marker.data);
  // The log's unended last line is ended first; it lists the replaced file,
  // which therefore gets no line of its own.
  EXPECT_EQ(Bytes("C:\\Host\\Host.exe\r\nC:\\Host\\Data\\Old.dat\r\n") + kExampleLines,
            os.FileData(kLogPath));
  EXPECT_EQ(platform::kAttrReadOnly | platform::kAttrArchive, os.Attributes(kLogPath));
  EXPECT_EQ("replaced", os.FileData("C:\\Host\\Data\\Old.dat"));
}

TEST_F(HostRun, ReinstallOverwritesTheMarkerWithTheSameData) {
  os.SetRegValue(kMarkerKey, kPackageId, sim::RegValue{platform::kRegSz, "old value"});
  LoadExample();
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ((sim::RegValue{platform::kRegBinary, kMarker}), os.GetRegValue(kMarkerKey, kPackageId));
}

TEST_F(HostRun, FolderChoiceWritesNeitherMarkerNorLog) {
  Load({Stored("Data\\New\\Map.dat", "map")});  // no key, no log path
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kGoOn, RunJob());
  sim::Snapshot after = os.TakeSnapshot();
  EXPECT_EQ(before.registry, after.registry);
  EXPECT_EQ(before.files.at("C:\\HOST\\UNINST.LOG"), after.files.at("C:\\HOST\\UNINST.LOG"));
  EXPECT_EQ("map", os.FileData("C:\\Host\\Data\\New\\Map.dat"));
}

TEST_F(HostRun, MarkerThatCannotBeWrittenLeavesLogAndDiskAsBefore) {
  for (Call call : {Call::RegSetValueEx, Call::RegQueryValueEx}) {
    SCOPED_TRACE(sim::CallName(call));
    os.messages.clear();
    LoadExample();
    sim::Snapshot before = os.TakeSnapshot();
    int logOpens = 0;
    AtCompletion([&] {
      os.FailCall(call, 1);
      logOpens = os.CallCount(Call::CreateFile);
    });
    EXPECT_EQ(kStop, RunJob());
    EXPECT_THAT(os.MessageTexts(), ElementsAre(kRegistryFailed));
    if (call == Call::RegSetValueEx) {
      // The registry's code, here the fault's access denied, on the debug channel.
      EXPECT_THAT(os.debugLines, ::testing::Contains("sfx: RegSetValueEx failed, error 5: " +
                                                     std::string(kPackageId) + "\r\n"));
    }
    // The log was not opened: the one open is the undo's look at the host
    // file's copy before it goes back.
    EXPECT_EQ(logOpens + 1, os.CallCount(Call::CreateFile));
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    os.ClearFaults();
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

// Every way the log update can fail after the marker was written: the
// files, the folders and the marker go, the log keeps its bytes and its
// attributes, and an earlier marker comes back.
TEST_F(HostRun, FailedLogUpdateLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<void(sim::SimulatedWindows&)> arm;
    bool message;
  } cases[] = {
      {"log vanished",
       [](sim::SimulatedWindows&) {
         platform::Os().SetFileAttributesA(kLogPath, platform::kAttrNormal);
         platform::Os().DeleteFileA(kLogPath);
       },
       false},
      {"log held open", [](sim::SimulatedWindows& os) { os.HoldOpen(kLogPath, platform::kFileShareRead); }, true},
      {"clearing read-only", [](sim::SimulatedWindows& os) { os.FailCall(Call::SetFileAttributes, 1); }, true},
      {"open", [](sim::SimulatedWindows& os) { os.FailCall(Call::CreateFile, 1); }, true},
      {"length", [](sim::SimulatedWindows& os) { os.FailCall(Call::GetFileSize, 1); }, true},
      {"read", [](sim::SimulatedWindows& os) { os.FailCall(Call::ReadFile, 1); }, true},
      {"move to end", [](sim::SimulatedWindows& os) { os.FailCall(Call::SetFilePointer, 1); }, true},
      // The writes from the marker on: the journal's marker record, its two
      // log records (attributes, then the length), the log's new lines,
      // the journal's commit. The flushes: the marker record, the two
      // folders whose names changed (Data, Data\New), the log records, the
      // log, the log's folder, the commit; the handles closed: the two
      // folders', then the log's.
      {"journal's first log record", [](sim::SimulatedWindows& os) { os.FailCall(Call::WriteFile, 2); }, true},
      {"journal's log length", [](sim::SimulatedWindows& os) { os.FailCall(Call::WriteFile, 3); }, true},
      {"write", [](sim::SimulatedWindows& os) { os.FailCall(Call::WriteFile, 4); }, true},
      {"flush", [](sim::SimulatedWindows& os) { os.FailCall(Call::FlushFileBuffers, 6); }, true},
      {"commit", [](sim::SimulatedWindows& os) { os.FailCall(Call::WriteFile, 5); }, true},
      {"close", [](sim::SimulatedWindows& os) { os.FailCall(Call::CloseHandle, 3); }, true},
      {"setting read-only", [](sim::SimulatedWindows& os) { os.FailCall(Call::SetFileAttributes, 2); }, true},
  };
  for (bool earlierMarker : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (earlierMarker ? ", reinstall" : ""));
      os.messages.clear();
      os.ReleaseHeld(kLogPath);
      if (earlierMarker) {
        os.SetRegValue(kMarkerKey, kPackageId, sim::RegValue{platform::kRegSz, "earlier"});
      }
      LoadExample();
      sim::Snapshot before = os.TakeSnapshot();
      AtCompletion([&] { c.arm(os); });
      EXPECT_EQ(kStop, RunJob());
      if (c.message) {
        EXPECT_THAT(os.MessageTexts(), ElementsAre(kLogFailed));
      } else {
        EXPECT_TRUE(os.messages.empty());
        before.files.erase("C:\\HOST\\UNINST.LOG");
      }
      EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
      EXPECT_EQ(earlierMarker, os.HasRegValue(kMarkerKey, kPackageId));
      os.ClearFaults();
      job.reset();
      platform::Os().DeleteFileA(kPackagePath);
      // A fresh log for the next case, whatever this one left.
      os.ReleaseHeld(kLogPath);
      platform::Os().SetFileAttributesA(kLogPath, platform::kAttrNormal);
      platform::Os().DeleteFileA(kLogPath);
      os.AddFile(kLogPath, "C:\\Host\\Host.exe\r\nC:\\Host\\Data\\Old.dat",
                 platform::kAttrReadOnly | platform::kAttrArchive);
    }
  }
}

}  // namespace
}  // namespace run_test

namespace {

size_t IndexOf(const std::vector<std::string>& events, const std::string& event, size_t from = 0) {
  for (size_t i = from; i < events.size(); ++i) {
    if (events[i] == event) return i;
  }
  return events.size();
}

size_t LastIndexOf(const std::vector<std::string>& events, const std::string& event) {
  for (size_t i = events.size(); i-- > 0;) {
    if (events[i] == event) return i;
  }
  return events.size();
}

// What reaches the disk before the run stands (the journal's commit, its
// last flush): on Windows NT the folders whose names the run changed before
// the log lists them, the log's folder after its read-only attribute is back,
// and the marker's key after the marker is written; on Windows 98, which
// opens no folder, the key alone.
TEST(HostRunDurability, TheNamesTheLogAndTheMarkerReachTheDiskBeforeTheCommit) {
  for (bool nt : {true, false}) {
    SCOPED_TRACE(nt ? "Windows XP" : "Windows 98");
    run_test::Scenario sc;
    sim::SimulatedWindows& os = sc.os;
    os.SetVersion(nt ? sim::versions::WinXp : sim::versions::Win98);
    os.AddFolder("C:\\Host\\Data");
    sc.AddHost("C:\\Host\\Host.exe\r\n");
    os.AddFile("C:\\Host\\Data\\Old.dat", "old host file");
    sc.Load({run_test::Stored("Data\\New\\Map.dat", "map"),
             run_test::Stored("Data\\Old.dat", "replaced")});
    sc.AttachHost();
    ASSERT_EQ(kGoOn, sc.RunJob());
    const std::vector<std::string>& d = os.durability;
    const size_t journalMade = IndexOf(d, "folder C:\\Host");
    const size_t data = IndexOf(d, "folder C:\\Host\\Data");
    const size_t dataNew = IndexOf(d, "folder C:\\Host\\Data\\New");
    const size_t log = IndexOf(d, "file C:\\Host\\Uninst.log");
    const size_t logFolder = IndexOf(d, "folder C:\\Host", log);
    const size_t marker = IndexOf(d, "set HKCU\\SOFTWARE\\MAKER\\HOST\\AddOn1");
    const size_t key = IndexOf(d, "key HKCU\\SOFTWARE\\MAKER\\HOST");
    const size_t commit = LastIndexOf(d, "file C:\\Host\\~SFXJRNL.TMP");
    ASSERT_LT(log, d.size());
    ASSERT_LT(commit, d.size());
    if (nt) {
      EXPECT_LT(journalMade, IndexOf(d, "file C:\\Host\\Data\\New\\Map.dat"));
      EXPECT_LT(data, log);
      EXPECT_LT(dataNew, log);
      EXPECT_LT(logFolder, commit);
    } else {
      EXPECT_EQ(d.end(), std::find_if(d.begin(), d.end(), [](const std::string& e) {
                  return e.rfind("folder ", 0) == 0;
                }));
    }
    EXPECT_LT(marker, key);
    EXPECT_LT(key, commit);
    EXPECT_LT(log, commit);
  }
}

}  // namespace
