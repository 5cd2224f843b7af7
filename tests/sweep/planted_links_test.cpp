// Whole starts of the installer on a host folder that someone else can
// write: folders in it that are links to elsewhere, journals, logs and
// copies that are links or second names of other files. Nothing outside the
// target folder changes, nothing is reached through a link, and a planted
// journal stops one start at most.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "sweep/extracting_run.h"
#include "engine/install_job.h"
#include "engine/journal_records.h"
#include "engine/message_texts.h"
#include "engine/run_journal.h"
#include "engine/show_message.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"

namespace {

using sweep_run::Bytes;
using sweep_run::ExtractingDialog;
using sweep_run::NoProgress;

using fixture::Entry;

const char kLog[] = "C:\\Host\\Install.log";
const char kJournal[] = "C:\\Host\\~SFXJRNL.TMP";
const char kPackageId[] = "AddOn01";


std::string RunRecordBytes() {
  return Bytes(journal::RunRecord{"C:\\Host\\", "Host", kLog, "Software\\Maker\\Host", kPackageId});
}

// Windows XP (which reports links) with the host at C:\Host, whose folder
// sub is a link to C:\Other; `entries` is the package.
struct World {
  void SetUpHost(const std::vector<package::EntrySpec>& entries) {
    os.SetCommandLine("\"C:\\Setup\\inst.exe\"");
    os.AddFolder("C:\\WINDOWS");
    os.AddRegKey(sim::kSessionManagerKey);
    os.AddFile("C:\\Host\\Uninst.exe", "MZ uninstaller");
    os.AddFile("C:\\Host\\Readme.txt", "old readme");
    os.AddFile(kLog, "C:\\Host\\Uninst.exe\r\n", platform::kAttrReadOnly | platform::kAttrArchive);
    os.AddFile("C:\\Other\\victim.dll", "victim");
    os.AddFolder("C:\\Other\\EmptyDir");
    os.AddFile("C:\\Other\\~SFX0001.TMP", "not a copy of ours");
    os.AddFile("C:\\Other\\target.txt", "someone's text");
    os.AddLink("C:\\Host\\sub", "C:\\Other", true);
    fixture::RegisterHost(os);
    ASSERT_FALSE(fixture::PutInstaller(os, 2048,
                                       fixture::PackageTexts("追加", "説明", kPackageId), entries)
                     .empty());
  }
  void SetUpHost() { SetUpHost({Entry("Readme.txt", fixture::ToBytes("new readme"))}); }

  // One start; the user answers the reinstall question No.
  std::vector<std::string> Start(RunOutcome* outcome = nullptr) {
    os.messages.clear();
    os.messageAnswers.assign(1, platform::kIdNo);
    ExtractingDialog dialog;
    std::unique_ptr<InstallJob> job;
    const RunOutcome result = RunInstaller(job, dialog);
    if (outcome != nullptr) *outcome = result;
    return os.MessageTexts();
  }

  // The files and folders outside the host folder, for "nothing there
  // changed" (the registry changes by the marker alone when a run installs).
  sim::Snapshot Outside() const {
    sim::Snapshot s = os.TakeSnapshot();
    s.registry.clear();
    s.registryKeys.clear();
    for (auto it = s.files.begin(); it != s.files.end();) {
      it = it->first.rfind("C:\\HOST\\", 0) == 0 ? s.files.erase(it) : std::next(it);
    }
    return s;
  }

  sim::SimulatedWindows os;
  sim::ScopedSimulation scope{os};
};

class PlantedLinks : public ::testing::Test, public World {};

TEST_F(PlantedLinks, TheRunRefusesAnEntryBehindALinkAndRollsBack) {
  SetUpHost({Entry("Readme.txt", fixture::ToBytes("new readme")),
             Entry("sub\\victim.dll", fixture::ToBytes("MZ evil")),
             Entry("sub\\New\\Map.dat", fixture::ToBytes("map"))});
  const sim::Snapshot before = os.TakeSnapshot();
  RunOutcome outcome;
  const std::vector<std::string> messages = Start(&outcome);
  EXPECT_NE(RunOutcome::kInstalled, outcome);
  EXPECT_EQ((std::vector<std::string>{kCreateFailed, kCreateFailed, kExtractFailed}), messages);
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

// A planted journal naming files, folders and copies behind the link: each
// is left alone, the start says it could not finish, and the next start
// gives the journal up and installs.
TEST_F(PlantedLinks, RecoveryLeavesWhatLiesBehindALinkAlone) {
  SetUpHost();
  os.AddFile("C:\\Host\\evil.tmp", "planted");
  os.AddFile(kJournal,
             RunRecordBytes() + Bytes(journal::FileRecord{"C:\\Host\\sub\\victim.dll"}) +
                 Bytes(journal::FolderRecord{"C:\\Host\\sub\\EmptyDir\\"}) +
                 Bytes(journal::SetAsideRecord{"C:\\Host\\sub\\planted.dll", "C:\\Host\\evil.tmp"}) +
                 Bytes(journal::SetAsideRecord{"C:\\Host\\Readme.txt",
                                               "C:\\Host\\sub\\~SFX0001.TMP"}));
  const sim::Snapshot outside = Outside();
  RunOutcome outcome;
  EXPECT_EQ(std::vector<std::string>{kInterruptedLeftOver}, Start(&outcome));
  EXPECT_EQ(RunOutcome::kStopped, outcome);
  EXPECT_EQ(outside, Outside()) << Outside().DiffAgainst(outside);
  EXPECT_EQ("planted", os.FileData("C:\\Host\\evil.tmp"));
  EXPECT_EQ("old readme", os.FileData("C:\\Host\\Readme.txt"));
  Start(&outcome);
  EXPECT_EQ(RunOutcome::kInstalled, outcome);
  EXPECT_EQ(outside, Outside()) << Outside().DiffAgainst(outside);
  EXPECT_FALSE(os.Exists(kJournal));
}

// A commit record whose copy lies behind the link, held open there: it is
// neither deleted nor scheduled for deletion at the next restart.
TEST_F(PlantedLinks, ACopyBehindALinkIsNotScheduledForDeletion) {
  SetUpHost();
  os.HoldOpen("C:\\Other\\~SFX0001.TMP");
  os.AddFile(kJournal, RunRecordBytes() +
                           Bytes(journal::SetAsideRecord{"C:\\Host\\sub\\Readme.txt",
                                                         "C:\\Host\\sub\\~SFX0001.TMP"}) +
                           Bytes(journal::CommitRecord{}));
  EXPECT_EQ(std::vector<std::string>{kInterruptedLeftOver}, Start());
  EXPECT_TRUE(os.ScheduledDeletions().empty());
  EXPECT_EQ("not a copy of ours", os.FileData("C:\\Other\\~SFX0001.TMP"));
}

// The log as a link to another file, or as a second name of another file,
// and a journal whose L record would cut it: the other file keeps its bytes.
TEST(PlantedLinksLog, ALogThatIsNoPlainFileIsNotCut) {
  for (bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "a second name" : "a link");
    World w;
    sim::SimulatedWindows& os = w.os;
    w.SetUpHost();
    os.DeleteFileA(kLog);
    if (hardLink) {
      os.AddFile(kLog, "C:\\Host\\Uninst.exe\r\n");
      os.AddHardLink("C:\\Other\\log.txt", kLog);
    } else {
      os.AddLink(kLog, "C:\\Other\\target.txt", false);
    }
    os.AddFile(kJournal, RunRecordBytes() + Bytes(journal::LogRecord{platform::kAttrArchive, 0}));
    EXPECT_EQ(std::vector<std::string>{kInterruptedLeftOver}, w.Start());
    EXPECT_EQ("someone's text", os.FileData("C:\\Other\\target.txt"));
    if (hardLink) {
      EXPECT_EQ("C:\\Host\\Uninst.exe\r\n", os.FileData(kLog));
      EXPECT_EQ("C:\\Host\\Uninst.exe\r\n", os.FileData("C:\\Other\\log.txt"));
    }
  }
}

// Whatever lies under the journal's name that no start can act on is set
// aside under a name of its own, the message naming it, and the run goes on:
// one read-only, one of another folder, a link to another file (which is
// never written through), a folder.
TEST(PlantedJournal, AJournalNoStartCanActOnIsSetAsideAndTheRunGoesOn) {
  struct Case {
    const char* name;
    void (*plant)(sim::SimulatedWindows&);
  };
  const Case cases[] = {
      {"read-only", [](sim::SimulatedWindows& m) {
         m.AddFile(kJournal, RunRecordBytes(), platform::kAttrReadOnly);
       }},
      {"another folder's", [](sim::SimulatedWindows& m) {
         m.AddFile(kJournal, Bytes(journal::RunRecord{"D:\\Other\\", "Host", "", "", ""}));
       }},
      {"a link", [](sim::SimulatedWindows& m) {
         m.AddLink(kJournal, "C:\\Other\\target.txt", false);
       }},
      {"a folder", [](sim::SimulatedWindows& m) { m.AddFolder(kJournal); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    sim::SimulatedWindows& os = w.os;
    w.SetUpHost();
    c.plant(os);
    const sim::Snapshot outside = w.Outside();
    RunOutcome outcome;
    const std::vector<std::string> messages = w.Start(&outcome);
    EXPECT_EQ(RunOutcome::kInstalled, outcome);
    CString setAside;
    setAside.Format(kJournalSetAside, "C:\\Host\\~SFXJ001.TMP");
    EXPECT_EQ((std::vector<std::string>{setAside.str(), kExtractFinished}), messages);
    EXPECT_TRUE(os.Exists("C:\\Host\\~SFXJ001.TMP"));
    EXPECT_FALSE(os.Exists(kJournal));
    EXPECT_EQ(outside, w.Outside()) << w.Outside().DiffAgainst(outside);
  }
}

}  // namespace

namespace {

// A file under the journal's name that another program holds open without
// sharing can be neither read nor moved away. One that a standard user
// made is certainly no journal of ours: the run takes the journal's second
// name and installs, leaving it as it is. One that Administrators made, or
// any on Windows 98 (no owners), may be the journal of a run that no start
// could finish yet, which a run beside it would later see undone: the runs
// fail before they change anything while it is held, and the first start
// after the program let it go acts on it.
TEST(PlantedJournal, OneHeldOpenIsLeftAndStopsTheRunsOnlyWhereItMayBeOurs) {
  struct Case {
    const char* name;
    bool win98;
    const char* owner;
    bool secondName;
  } cases[] = {
      {"a standard user's, Windows XP", false, sim::sids::kStandardUser, true},
      {"Administrators', Windows XP", false, sim::sids::kAdministrators, false},
      {"Windows 98", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    if (c.win98) w.os.SetVersion(sim::versions::Win98);
    w.SetUpHost();
    w.os.AddFile(kJournal, RunRecordBytes());
    if (c.owner[0] != '\0') w.os.SetOwner(kJournal, c.owner);
    w.os.HoldOpen(kJournal);
    const sim::Snapshot before = w.os.TakeSnapshot();
    const sim::Snapshot outside = w.Outside();
    RunOutcome outcome;
    const std::vector<std::string> messages = w.Start(&outcome);
    EXPECT_EQ(RunRecordBytes(), w.os.FileData(kJournal));
    EXPECT_FALSE(w.os.Exists("C:\\Host\\~SFXKRNL.TMP"));
    EXPECT_EQ(outside, w.Outside()) << w.Outside().DiffAgainst(outside);
    if (c.secondName) {
      EXPECT_EQ(std::vector<std::string>{kExtractFinished}, messages);
      EXPECT_EQ(RunOutcome::kInstalled, outcome);
      EXPECT_EQ("new readme", w.os.FileData("C:\\Host\\Readme.txt"));
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{kCreateFailed, kExtractFailed}), messages);
    EXPECT_EQ(before, w.os.TakeSnapshot()) << w.os.TakeSnapshot().DiffAgainst(before);
    w.os.ReleaseHeld(kJournal);
    const std::vector<std::string> next = w.Start(&outcome);
    EXPECT_EQ((std::vector<std::string>{kInterruptedUndone, kExtractFinished}), next);
    EXPECT_EQ(RunOutcome::kInstalled, outcome);
    EXPECT_FALSE(w.os.Exists(kJournal));
  }
}

}  // namespace
