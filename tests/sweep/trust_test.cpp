// Whole starts of the installer on a host folder that a standard user can
// write, with files an attacker could plant there: a journal, a copy in the
// volume's root, paths that Windows reads otherwise than their text. The
// recovery acts only on what a run of its own could have left, and touches
// nothing outside the target folder, the run's own copies and the
// package's marker; two runs into long folders keep a journal each.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "sweep/extracting_run.h"
#include "engine/install_job.h"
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
using fixture::kMarkerKey;
using sim::Ace;
namespace sids = sim::sids;

const char kCommandLine[] = "\"C:\\Setup\\inst.exe\"";
const char kPackageId[] = "AddOn01";
const char kLogPath[] = "C:\\Host\\Install.log";
const char kJournal[] = "C:\\Host\\~SFXJRNL.TMP";
const char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

using Machine = sweep_run::AnsweringMachine;


std::vector<uint8_t> Text(const std::string& s) { return fixture::ToBytes(s); }

// One start; killed at its `killAt`th call unless 0.
std::vector<std::string> Start(Machine& m, int killAt = 0, const std::string& browseTo = "") {
  m.messages.clear();
  if (!browseTo.empty()) m.browseAnswers.assign(1, {sim::BrowseAnswer::Choose, browseTo});
  if (killAt != 0) m.KillAtCall(killAt);
  {
    ExtractingDialog dialog;
    std::unique_ptr<InstallJob> job;
    RunInstaller(job, dialog);
  }
  if (m.Killed()) m.EndKilledProcess();
  return m.MessageTexts();
}

// Windows XP, run by an administrator; the host at C:\Host, whose folder
// every user may change, with its program, readme and read-only log; the
// package replaces the readme and adds a file.
void HostOnXp(Machine& m) {
  m.SetCommandLine(kCommandLine);
  m.AddFolder("C:\\Setup");
  m.AddFolder("C:\\WINDOWS");
  m.AddRegKey(sim::kSessionManagerKey);
  m.AddFile("C:\\Host\\Host.exe", "MZ host");
  m.AddFile("C:\\Host\\Readme.txt", "old readme");
  m.AddFile(kLogPath, "C:\\Host\\Host.exe\r\n", platform::kAttrReadOnly | platform::kAttrArchive);
  m.SetRights("C:\\Host", {Ace{sids::kAdministrators, sim::kFileAllAccess},
                           Ace{sids::kSystem, sim::kFileAllAccess},
                           Ace{sids::kAuthenticatedUsers, sim::kFileModify}});
  fixture::RegisterHost(m);
  ASSERT_FALSE(fixture::PutInstaller(m, 2048, fixture::PackageTexts("追加", "説明", kPackageId),
                                     {Entry("Readme.txt", Text("new readme")),
                                      Entry("Data\\Map.dat", Text("map"))})
                   .empty());
}

std::string RunRecord(const char* folder = "C:\\Host\\", const char* host = "Host",
                      const char* markerKey = "Software\\Maker\\Host",
                      const char* markerName = kPackageId) {
  return Bytes(journal::RunRecord{folder, host, kLogPath, markerKey, markerName});
}

// A journal that an administrator's run could have left: owned by
// Administrators, changed by no one else.
void PutTrustedJournal(Machine& m, const std::string& path, const std::string& bytes) {
  m.AddFile(path, bytes);
  m.SetOwner(path, sids::kAdministrators);
  m.SetRights(path, {Ace{sids::kAdministrators, sim::kFileAllAccess}});
}

// A journal planted by a standard user, or made of a file of the host that
// Administrators own and every user may change: neither is acted on; on
// Windows 98, which keeps no owners, the same journal is (as anyone who can
// write the folder can change its files anyway).
TEST(Trust, APlantedJournalIsActedOnOnlyWhereTheSystemKeepsNoOwners) {
  const std::string planted = RunRecord() + Bytes(journal::FileRecord{"C:\\Host\\Host.exe"});
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Machine m;
    sim::ScopedSimulation scope(m);
    HostOnXp(m);
    m.AddFile(kJournal, planted);
    if (variant == 0) m.SetOwner(kJournal, sids::kStandardUser);
    if (variant == 1) m.SetOwner(kJournal, sids::kAdministrators);  // the folder's rights
    if (variant == 2) m.SetVersion(sim::versions::Win98);
    const std::vector<std::string> messages = Start(m);
    if (variant == 2) {
      EXPECT_FALSE(m.Exists("C:\\Host\\Host.exe"));
      EXPECT_EQ(kInterruptedUndone, messages.front());
    } else {
      EXPECT_EQ("MZ host", m.FileData("C:\\Host\\Host.exe"));
      EXPECT_EQ(kExtractFinished, messages.back());
      EXPECT_EQ(0, std::count(messages.begin(), messages.end(), std::string(kInterruptedUndone)));
    }
  }
}

// The installer's own journal on Windows XP: made with its rights, and a run
// killed after it set the readme aside is undone (or, once committed,
// completed) by the next start.
TEST(Trust, AKilledRunsOwnJournalIsActedOn) {
  Machine clean;
  int calls = 0;
  {
    sim::ScopedSimulation scope(clean);
    HostOnXp(clean);
    const int before = clean.CallCount(sim::Call::Any);
    Start(clean);
    calls = clean.CallCount(sim::Call::Any) - before;
  }
  int undone = 0;
  for (int k = calls / 2; k < calls; k += 3) {
    Machine m;
    sim::ScopedSimulation scope(m);
    HostOnXp(m);
    Start(m, k);
    if (!m.Exists(kJournal) || !m.Exists("C:\\Host\\~SFX0001.TMP")) continue;
    EXPECT_EQ(std::vector<Ace>({Ace{sids::kAdministrators, sim::kFileAllAccess},
                                Ace{sids::kSystem, sim::kFileAllAccess},
                                Ace{sids::kAdmin, sim::kFileAllAccess}}),
              m.Rights(kJournal));
    m.ClearFaults();
    const std::vector<std::string> messages = Start(m, 0);
    ++undone;
    EXPECT_TRUE(messages.front() == kInterruptedUndone || messages.front() == kInterruptedCompleted)
        << "#" << k;
    EXPECT_EQ("new readme", m.FileData("C:\\Host\\Readme.txt")) << "#" << k;  // then installed
    EXPECT_FALSE(m.Exists("C:\\Host\\~SFX0001.TMP"));
  }
  EXPECT_GT(undone, 0);
}

// An M record acts only on the marker this start computes from its package:
// one naming the Run key with a program of its own writes nothing there.
TEST(Trust, AMarkerRecordTouchesOnlyThisPackagesMarker) {
  const std::string evil = "C:\\Host\\evil.exe";
  const struct {
    const char* key;
    const char* name;
    bool ours;
  } cases[] = {
      {"Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Evil", false},
      {"Software\\Maker\\Host", "Evil", false},
      {"Software\\Maker\\Other", kPackageId, false},
      {"software\\maker\\HOST", "addon01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "|" + c.name);
    Machine m;
    sim::ScopedSimulation scope(m);
    HostOnXp(m);
    m.AddRegKey(kRunKey);
    m.SetRegString(kMarkerKey, kPackageId, "earlier");
    m.SetRegString(kMarkerKey, "Evil", "kept");
    PutTrustedJournal(m, kJournal,
                      RunRecord("C:\\Host\\", "Host", c.key, c.name) +
                          Bytes(journal::MarkerRecord{true, platform::kRegSz, evil.c_str(),
                                                      static_cast<uint32_t>(evil.size() + 1)}));
    m.answer = platform::kIdNo;
    const std::vector<std::string> messages = Start(m);
    EXPECT_EQ(kInterruptedUndone, messages.front());
    EXPECT_FALSE(m.HasRegValue(kRunKey, "Evil"));
    EXPECT_EQ("kept", m.GetRegString(kMarkerKey, "Evil"));
    EXPECT_EQ(c.ours ? evil : std::string("earlier"), m.GetRegString(kMarkerKey, kPackageId));
  }
}

// A copy in the volume's root is moved back only where the run puts that
// file's copy (a folder too long for the name next to it or in it), only
// as a plain file, and on Windows NT only one Administrators, SYSTEM or the
// user owns.
TEST(Trust, APlantedRootCopyIsNotMovedIntoTheHost) {
  const std::string longFolder = "D:\\" + std::string(244, 'L') + "\\";
  const struct {
    const char* name;
    bool longTarget;
    bool folder;
    const char* owner;
    bool movedBack;
  } cases[] = {
      {"a copy the run would have made next to it", false, false, sids::kAdministrators, false},
      {"a folder", true, true, sids::kAdministrators, false},
      {"a standard user's file", true, false, sids::kStandardUser, false},
      {"the run's copy", true, false, sids::kAdministrators, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    sim::ScopedSimulation scope(m);
    HostOnXp(m);
    m.AddDrive('D', 64u << 20);
    const std::string folder = c.longTarget ? longFolder : "C:\\Host\\";
    const std::string original = folder + "Host.exe";
    const std::string copy = c.longTarget ? "D:\\~SFX0001.TMP" : "C:\\~SFX0001.TMP";
    m.AddFile(original, "MZ host");
    if (c.folder) {
      m.AddFile(copy + "\\payload.dll", "planted");
    } else {
      m.AddFile(copy, "MZ planted");
    }
    m.SetOwner(copy, c.owner);
    const std::string journal =
        c.longTarget ? journal::PathFor(folder.c_str()).str() : std::string(kJournal);
    PutTrustedJournal(m, journal,
                      RunRecord(folder.c_str(), c.longTarget ? "" : "Host", "", "") +
                          Bytes(journal::SetAsideRecord{original.c_str(), copy.c_str()}));
    if (c.longTarget) {
      m.browseAnswers.assign(1, {sim::BrowseAnswer::Choose, folder});
      // The folder browser's start: a package without a host.
      m.AddFile("C:\\Setup\\inst.exe", "");
      ASSERT_FALSE(fixture::PutInstaller(m, 2048, fixture::PackageTexts("追加", "説明", "", "", ""),
                                         {Entry("Other.dat", Text("x"))})
                       .empty());
    }
    Start(m, 0, c.longTarget ? folder.substr(0, folder.size() - 1) : "");
    EXPECT_EQ(c.movedBack ? "MZ planted" : "MZ host", m.FileData(original));
    EXPECT_EQ(!c.movedBack, m.Exists(copy));
  }
}

// Paths in a journal that Windows reads as another file than their text
// (trailing dots and blanks, ".", a device, a stream) are passed over: on
// Windows 98 the journal itself is trusted, and still the readme stays.
TEST(Trust, JournalPathsThatWindowsReadsOtherwiseArePassedOver) {
  Machine m;
  sim::ScopedSimulation scope(m);
  HostOnXp(m);
  m.SetVersion(sim::versions::Win98);
  std::string journal = RunRecord();
  for (const char* path : {"C:\\Host\\Readme.txt.", "C:\\Host\\Readme.txt ", "C:\\Host\\.\\Readme.txt",
                           "C:\\Host\\Data\\..\\Readme.txt", "C:\\Host\\Readme.txt:x",
                           "C:\\Host\\CON", "C:\\Host\\sub\\NUL.txt", "C:\\Host\\\\Readme.txt"}) {
    journal += Bytes(journal::FileRecord{path});
  }
  journal += Bytes(journal::SetAsideRecord{"C:\\Host\\Host.exe.", "C:\\Host\\~SFX0001.TMP"});
  m.AddFile("C:\\Host\\~SFX0001.TMP", "MZ planted");
  m.AddFile(kJournal, journal);
  const std::vector<std::string> messages = Start(m);
  EXPECT_EQ(kInterruptedUndone, messages.front());
  EXPECT_EQ("new readme", m.FileData("C:\\Host\\Readme.txt"));  // installed after, not deleted before
  EXPECT_EQ("MZ host", m.FileData("C:\\Host\\Host.exe"));
}

// Two runs into folders of 248 bytes on one volume, the first killed after
// it set a file aside: the second runs to the end beside the first's
// journal, and the next start into the first folder undoes it from there.
TEST(Trust, TwoRunsIntoLongFoldersKeepAJournalEach) {
  const std::string a = "D:\\" + std::string(244, 'a');
  const std::string b = "D:\\" + std::string(244, 'b');
  const std::string journalA = journal::PathFor((a + "\\").c_str()).str();
  const std::string journalB = journal::PathFor((b + "\\").c_str()).str();
  ASSERT_NE(journalA, journalB);
  auto setUp = [&](Machine& m) {
    m.SetCommandLine(kCommandLine);
    m.AddFolder("C:\\Setup");
    m.AddFolder("C:\\WINDOWS");
    m.SetVersion(sim::versions::Win98);
    m.AddDrive('D', 64u << 20);
    m.AddFile(a + "\\Keep.txt", "a's own");
    m.AddFile(b + "\\Keep.txt", "b's own");
    ASSERT_FALSE(fixture::PutInstaller(m, 2048, fixture::PackageTexts("追加", "説明", "", "", ""),
                                       {Entry("Keep.txt", Text("replaced")),
                                        Entry("New.dat", Text("new"))})
                     .empty());
  };
  Machine clean;
  int calls = 0;
  {
    sim::ScopedSimulation scope(clean);
    setUp(clean);
    const int before = clean.CallCount(sim::Call::Any);
    Start(clean, 0, a);
    calls = clean.CallCount(sim::Call::Any) - before;
  }
  bool shown = false;
  for (int k = 1; k < calls && !shown; ++k) {
    Machine m;
    sim::ScopedSimulation scope(m);
    setUp(m);
    Start(m, k, a);
    if (!m.Exists(journalA) || !m.Exists("D:\\~SFX0001.TMP")) continue;
    shown = true;
    const std::string left = m.FileData(journalA);
    EXPECT_EQ(kExtractFinished, Start(m, 0, b).back());
    EXPECT_EQ("replaced", m.FileData(b + "\\Keep.txt"));
    EXPECT_FALSE(m.Exists(journalB));
    EXPECT_EQ(left, m.FileData(journalA));
    EXPECT_TRUE(m.Exists("D:\\~SFX0001.TMP"));
    m.answer = platform::kIdNo;
    const std::vector<std::string> messages = Start(m, 0, a);
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(), std::string(kInterruptedUndone)));
    EXPECT_EQ("replaced", m.FileData(a + "\\Keep.txt"));  // undone, then installed again
    EXPECT_FALSE(m.Exists(journalA));
    EXPECT_FALSE(m.Exists("D:\\~SFX0001.TMP"));
  }
  EXPECT_TRUE(shown);
}

}  // namespace
