// Whole runs of the installer ended from outside at every platform call (a
// kill that is also a power cut: what the disk was not given through
// FlushFileBuffers is lost), then started again with the user answering No
// to the reinstall question. After the second start the machine is exactly
// as before the killed run or exactly as after a good run: every file's
// bytes and attributes, every folder, the registry, the uninstall log; so
// no set-aside copy and no journal are left, and the log lists every item
// the installed files need. At some kill points the second start is killed
// in its turn, at every one of its calls, and a third start follows.
// On Windows NT the power cut may lose more: with the strict model a name
// made, renamed or removed (and an attribute set) is lost unless its folder
// was flushed after it, as on FAT without ordered metadata; with the
// registry's changes lost unless a RegFlushKey came after them.
// Each scenario prints its figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

using sweep_run::ExtractingDialog;
using sweep_run::NoProgress;

using fixture::Entry;
using fixture::kMarkerKey;
using sim::Call;

const char kCommandLine[] = "\"C:\\Setup\\inst.exe\"";
const char kPackageId[] = "AddOn01";
const char kLogPath[] = "C:\\Host\\Install.log";
const char kJournal[] = "C:\\Host\\~SFXJRNL.TMP";
const char kFolderJournal[] = "D:\\Games\\Addon\\~SFXJRNL.TMP";

const char* const kFinished = kExtractFinished;
const char* const kFailed = kExtractFailed;
const char* const kUndone = kInterruptedUndone;
const char* const kCompleted = kInterruptedCompleted;
const char* const kLeftOver = kInterruptedLeftOver;

// The user answers the reinstall question Yes until a test says otherwise.
class Machine : public sweep_run::AnsweringMachine {
 public:
  Machine() : AnsweringMachine(platform::kIdYes) {}
};


std::vector<uint8_t> Text(const std::string& s) { return fixture::ToBytes(s); }

std::vector<uint8_t> Repetitive(const std::string& unit, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += unit + std::to_string(i % 7);
  return Text(s);
}

struct KillScenario {
  const char* name;
  std::function<void(Machine&)> setUp;
  // Whether the install marker is there before the run: a killed run that
  // is undone is then asked about again, and the answer No keeps the
  // state from before.
  bool markerBefore = false;
  const char* journal = kJournal;
  // The folder the user picks in the folder browser, where it is shown.
  std::string browseTo = "D:\\Games\\Addon";
};

void Machine0(Machine& m) {
  m.SetCommandLine(kCommandLine);
  m.AddFolder("C:\\Setup");
  m.AddFolder("C:\\WINDOWS");
  m.AddRegKey(sim::kSessionManagerKey);
}

// The host at C:\Host with a read-only log; the package replaces two host
// files, creates nested folders and packs one entry.
void AddHostAndPackage(Machine& m) {
  m.AddFile("C:\\Host\\Uninst.exe", "MZ uninstaller");
  m.AddFile("C:\\Host\\Readme.txt", "古い説明書\r\n");
  m.AddFile("C:\\Host\\Data\\Old.dat", "host data", platform::kAttrArchive | platform::kAttrHidden);
  m.AddFile(kLogPath, "C:\\Host\\Uninst.exe\r\nC:\\Host\\Readme.txt\r\n",
            platform::kAttrReadOnly | platform::kAttrArchive);
  fixture::RegisterHost(m);
  using package::Compression;
  ASSERT_FALSE(fixture::PutInstaller(
                   m, 2048, fixture::PackageTexts("追加データ集", "説明", kPackageId),
                   {Entry("Readme.txt", Text("新しい説明書\r\n")),
                    Entry("Data\\New\\Deep\\Map.dat", Repetitive("map-row;", 200),
                          Compression::Best),
                    Entry("Data\\New\\Empty.txt", {}),
                    Entry("Data\\Table.bin", Text("table")),
                    Entry("Tools\\Viewer.exe", Text("MZ viewer"))})
                   .empty());
}

// Replaces Data\Table.bin as well, which the host already has.
void AddTable(Machine& m) { m.AddFile("C:\\Host\\Data\\Table.bin", "old table"); }

const KillScenario kNtHost{"Windows NT 4.0, host files replaced", [](Machine& m) {
                             Machine0(m);
                             m.SetVersion(sim::versions::Nt40);
                             AddTable(m);
                             AddHostAndPackage(m);
                           }};

const KillScenario kWin98Reinstall{
    "Windows 98, over an earlier installation (marker present)",
    [](Machine& m) {
      Machine0(m);
      m.SetVersion(sim::versions::Win98);
      m.SetRegValue(kMarkerKey, kPackageId, sim::RegValue{platform::kRegBinary, "\x07\x07"});
      m.AddFile("C:\\Host\\Tools\\Viewer.exe", "MZ earlier viewer");
      AddTable(m);
      AddHostAndPackage(m);
      m.AddFile(kLogPath,
                "C:\\Host\\Uninst.exe\r\nC:\\Host\\Readme.txt\r\nADDDIR C:\\Host\\Tools\\\r\n"
                "C:\\Host\\Tools\\Viewer.exe",
                platform::kAttrReadOnly | platform::kAttrArchive);
    },
    true};

// No host: the user picks D:\Games\Addon in the folder browser (every
// start), on Windows 95 OSR2.
const KillScenario kFolderChoice{
    "Windows 95 OSR2, folder choice", [](Machine& m) {
      Machine0(m);
      m.SetVersion(sim::versions::Win95Osr2);
      m.AddDrive('D', 64u << 20);
      m.AddFile("D:\\Games\\Addon\\Keep.txt", "already here");
      package::HeaderTexts t;
      t.title = "マップ集";
      t.description = "フォルダを選んで入れます。";
      ASSERT_FALSE(fixture::PutInstaller(m, 2048, t,
                                         {Entry("Keep.txt", Text("replaced")),
                                          Entry("Maps\\World\\A.map", Repetitive("tile ", 150),
                                                package::Compression::Best),
                                          Entry("説明.txt", Text("説明です"))})
                       .empty());
    },
    false, kFolderJournal};

// A chosen folder of 248 bytes with its separator: neither next to the
// replaced file nor in the target folder does "~SFXnnnn.TMP" fit MAX_PATH,
// so the host file's copy lies in the volume's root, and so does the
// journal.
const std::string kLongFolder = "D:\\" + std::string(244, 't');
// Its journal lies in the volume's root, under a name of its own.
const std::string kLongFolderJournal = journal::PathFor((kLongFolder + "\\").c_str()).str();
const KillScenario kLongFolderChoice{
    "Windows 98, folder choice of 248 bytes (the copy and the journal in the volume's root)",
    [](Machine& m) {
      Machine0(m);
      m.SetVersion(sim::versions::Win98);
      m.AddDrive('D', 64u << 20);
      m.AddFile(kLongFolder + "\\Keep.txt", "already here");
      package::HeaderTexts t;
      t.title = "マップ集";
      t.description = "長いフォルダに入れます。";
      ASSERT_FALSE(fixture::PutInstaller(m, 2048, t,
                                         {Entry("Keep.txt", Text("replaced")),
                                          Entry("A.map", Repetitive("tile ", 150),
                                                package::Compression::Best)})
                       .empty());
    },
    false, kLongFolderJournal.c_str(), kLongFolder};

struct Start {
  RunOutcome outcome = RunOutcome::kStopped;
  std::vector<std::string> messages;
  bool killed = false;
  int calls = 0;
};

// One start of the installer, killed at its `killAt`th call (0: never).
Start RunStart(Machine& m, int killAt, bool loseUnflushed = true,
               const std::string& browseTo = "D:\\Games\\Addon") {
  Start s;
  m.messages.clear();
  m.browseAnswers.assign(1, {sim::BrowseAnswer::Choose, browseTo});
  const int before = m.CallCount(Call::Any);
  if (killAt != 0) m.KillAtCall(killAt, loseUnflushed);
  {
    ExtractingDialog dialog;
    std::unique_ptr<InstallJob> job;
    s.outcome = RunInstaller(job, dialog);
  }
  s.killed = m.Killed();
  if (s.killed) m.EndKilledProcess();
  s.messages = m.MessageTexts();
  s.calls = m.CallCount(Call::Any) - before;
  return s;
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
  int n = 0;
  for (const auto& t : texts) n += t == text;
  return n;
}

struct Expected {
  sim::Snapshot before;
  sim::Snapshot installed;
};

// What is wrong with the state after the start that followed a kill, or
// empty. A journal was left for it to act on when `journalLeft`.
std::string Check(const KillScenario& sc, const Expected& e, Machine& m, const Start& next,
                  bool journalLeft) {
  std::string problems;
  const sim::Snapshot now = m.TakeSnapshot();
  if (now != e.installed && (!sc.markerBefore || now != e.before)) {
    problems += "  neither as before nor installed; against installed:\n" +
                now.DiffAgainst(e.installed);
  }
  const int recoveries = Count(next.messages, kUndone) + Count(next.messages, kCompleted);
  if (recoveries != (journalLeft ? 1 : 0)) {
    problems += "  " + std::to_string(recoveries) + " recovery messages\n";
  }
  if (Count(next.messages, kLeftOver) != 0) problems += "  a recovery was left unfinished\n";
  if (m.OpenHandleCount() != 0 || m.OpenKeyCount() != 0) problems += "  handles left open\n";
  return problems;
}

struct Figures {
  int points = 0;
  int exact = 0;  // ended exactly as before or exactly installed
  int undone = 0;
  int completed = 0;
  int untouched = 0;  // killed before the journal held anything
  int secondKills = 0;
  int secondExact = 0;
};

Expected Prepare(const KillScenario& sc, int* calls) {
  Expected e;
  Machine clean;
  sim::ScopedSimulation scope(clean);
  sc.setUp(clean);
  e.before = clean.TakeSnapshot();
  const Start good = RunStart(clean, 0, true, sc.browseTo);
  EXPECT_EQ(good.outcome, RunOutcome::kInstalled) << sc.name;
  EXPECT_EQ(good.messages.back(), kFinished) << sc.name;
  e.installed = clean.TakeSnapshot();
  EXPECT_NE(e.installed, e.before);
  *calls = good.calls;
  return e;
}

// What a power cut loses besides the unflushed bytes.
struct PowerCut {
  bool names = false;     // names and attributes unless their folder was flushed
  bool registry = false;  // registry changes unless RegFlushKey came after them
  const char* Name() const {
    return names && registry ? " (strict names, registry lost)"
           : names           ? " (strict names)"
           : registry        ? " (registry lost)"
                             : "";
  }
};

void Arm(Machine& m, const PowerCut& cut) {
  m.LoseUnflushedNames(cut.names);
  m.LoseUnflushedRegistry(cut.registry);
}

Figures Sweep(const KillScenario& sc, int secondKillEvery, bool loseUnflushed = true,
              PowerCut cut = {}) {
  Figures fig;
  int points = 0;
  const Expected e = Prepare(sc, &points);
  fig.points = points;
  int reported = 0;
  for (int k = 1; k <= points; ++k) {
    Machine m;
    sim::ScopedSimulation scope(m);
    sc.setUp(m);
    Arm(m, cut);
    const Start killed = RunStart(m, k, loseUnflushed, sc.browseTo);
    EXPECT_TRUE(killed.killed) << sc.name << " #" << k;
    const bool journalLeft = m.Exists(sc.journal) && !m.FileData(sc.journal).empty();
    m.answer = platform::kIdNo;
    const Start next = RunStart(m, 0, true, sc.browseTo);
    const std::string problems = Check(sc, e, m, next, journalLeft);
    if (problems.empty()) {
      ++fig.exact;
      fig.undone += Count(next.messages, kUndone);
      fig.completed += Count(next.messages, kCompleted);
      fig.untouched += !journalLeft;
    } else if (reported++ < 10) {
      ADD_FAILURE() << sc.name << ": killed at call #" << k << ":\n" << problems;
    }
    if (!journalLeft || k % secondKillEvery != 0) continue;

    // The start that finishes the killed run is killed in its turn.
    for (int j = 1; j <= next.calls; ++j) {
      Machine m2;
      sim::ScopedSimulation scope2(m2);
      sc.setUp(m2);
      Arm(m2, cut);
      RunStart(m2, k, loseUnflushed, sc.browseTo);
      m2.answer = platform::kIdNo;
      const Start second = RunStart(m2, j, loseUnflushed, sc.browseTo);
      if (!second.killed) continue;
      ++fig.secondKills;
      const bool stillLeft = m2.Exists(sc.journal) && !m2.FileData(sc.journal).empty();
      const Start third = RunStart(m2, 0, true, sc.browseTo);
      const std::string p = Check(sc, e, m2, third, stillLeft);
      if (p.empty()) {
        ++fig.secondExact;
      } else if (reported++ < 10) {
        ADD_FAILURE() << sc.name << ": killed at call #" << k << ", its recovery at #" << j
                      << ":\n" << p;
      }
    }
  }
  std::printf(
      "kill sweep, %s%s%s: %d kill points, %d exact (%d undone, %d completed, %d before the "
      "journal held a record); recovery killed at %d points, %d exact\n",
      sc.name, loseUnflushed ? "" : " (unflushed bytes kept)", cut.Name(), fig.points, fig.exact,
      fig.undone, fig.completed, fig.untouched, fig.secondKills, fig.secondExact);
  EXPECT_EQ(fig.exact, fig.points) << sc.name;
  EXPECT_EQ(fig.secondExact, fig.secondKills) << sc.name;
  EXPECT_GT(fig.undone, 0);
  EXPECT_GT(fig.secondKills, 0);
  return fig;
}

TEST(KillSweep, NtHostFilesReplaced) {
  const Figures fig = Sweep(kNtHost, 3);
  EXPECT_GT(fig.completed, 0);
}
TEST(KillSweep, NtHostFilesReplacedUnflushedBytesKept) { Sweep(kNtHost, 9, false); }
TEST(KillSweep, NtHostFilesReplacedStrictNames) {
  const Figures fig = Sweep(kNtHost, 3, true, PowerCut{true, false});
  EXPECT_GT(fig.completed, 0);
}
// The same over an earlier installation on Windows NT: a marker write lost
// after the run would leave the earlier value, and the next start's No would
// keep it beside the new files.
KillScenario NtReinstall() {
  KillScenario sc = kWin98Reinstall;
  sc.name = "Windows NT 4.0, over an earlier installation (marker present)";
  sc.setUp = [](Machine& m) {
    kWin98Reinstall.setUp(m);
    m.SetVersion(sim::versions::Nt40);
  };
  return sc;
}
// The same while another program holds a file that a standard user made
// under the journal's name open without sharing (it can be neither read nor
// moved away): every run keeps its journal under the second name, and the
// next start, the name still held, finds it there.
KillScenario NtHostJournalNameHeld() {
  KillScenario sc = kNtHost;
  sc.name = "Windows NT, host files replaced, the journal's name held by another program";
  sc.setUp = [](Machine& m) {
    kNtHost.setUp(m);
    m.AddFile(kJournal, "another program's file");
    m.SetOwner(kJournal, sim::sids::kStandardUser);
    m.HoldOpen(kJournal);
  };
  sc.journal = "C:\\Host\\~SFXKRNL.TMP";
  return sc;
}
TEST(KillSweep, NtHostJournalNameHeldElsewhere) {
  const Figures fig = Sweep(NtHostJournalNameHeld(), 3);
  EXPECT_GT(fig.completed, 0);
}
TEST(KillSweep, NtReinstallRegistryLost) { Sweep(NtReinstall(), 3, true, PowerCut{false, true}); }
TEST(KillSweep, NtReinstallStrictNamesAndRegistryLost) {
  Sweep(NtReinstall(), 3, true, PowerCut{true, true});
}
TEST(KillSweep, Win98OverAnEarlierInstallation) { Sweep(kWin98Reinstall, 3); }
TEST(KillSweep, Win95FolderChoice) { Sweep(kFolderChoice, 4); }
TEST(KillSweep, Win98LongFolderCopyInTheVolumeRoot) { Sweep(kLongFolderChoice, 4); }



// Where RegFlushKey writes nothing (Wine 8) and the marker's write is lost
// with the power, a run cut after its commit record is completed by the
// next start, which writes the marker again from that record: every such
// point ends installed, with the new marker, not with the earlier one.
TEST(KillSweep, TheCommitRecordWritesTheLostMarkerAgain) {
  KillScenario sc = NtReinstall();
  sc.setUp = [](Machine& m) {
    NtReinstall().setUp(m);
    m.LoseUnflushedRegistry(true);
    m.RegFlushKeyWritesNothing(true);
  };
  int points = 0;
  const Expected e = Prepare(sc, &points);
  int committed = 0;
  for (int k = 1; k <= points; ++k) {
    Machine m;
    sim::ScopedSimulation scope(m);
    sc.setUp(m);
    RunStart(m, k);
    const std::string journal = m.Exists(kJournal) ? m.FileData(kJournal) : std::string();
    // The commit record is the journal's last: a 'C' right after a length word.
    if (journal.size() < 10 || journal[journal.size() - 4 - 11] != journal::kCommit) continue;
    ++committed;
    EXPECT_EQ("\x07\x07", m.GetRegValue(kMarkerKey, kPackageId).data) << "#" << k;
    m.answer = platform::kIdNo;
    const Start next = RunStart(m, 0);
    // Completed, then asked about again (the marker is there), answered No.
    EXPECT_EQ(next.messages, (std::vector<std::string>{kCompleted, kReinstallQuestion})) << "#" << k;
    EXPECT_EQ(e.installed, m.TakeSnapshot()) << "#" << k << m.TakeSnapshot().DiffAgainst(e.installed);
  }
  std::printf("marker lost after the commit: %d kill points, each completed with the marker\n",
              committed);
  EXPECT_GT(committed, 0);
}

// --- The journal itself ----------------------------------------------------

namespace more {

std::string JournalOf(Machine& m, const char* path) {
  return m.Exists(path) ? m.FileData(path) : std::string();
}

std::string Bytes(journal::Record& record) { return record.Finish().str(); }
template <class T>
std::string Bytes(const T& typed) {
  journal::Record record = journal::Encode(typed);
  return Bytes(record);
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace more

// Every kill leaves a beginning of the whole journal, ending where a record
// ends. Cut anywhere in the record that would have come next (a write torn
// by a power cut), it is read up to its last whole record: the next start
// ends as before or installed. A journal without a whole first record says
// nothing and is left as it is.
TEST(KillSweep, JournalCutAtEveryByte) {
  const KillScenario& sc = kWin98Reinstall;
  int points = 0;
  const Expected e = Prepare(sc, &points);
  std::vector<std::string> left(points + 1);
  std::vector<bool> exists(points + 1);
  std::string whole;
  for (int k = 1; k <= points; ++k) {
    Machine m;
    sim::ScopedSimulation scope(m);
    sc.setUp(m);
    RunStart(m, k);
    exists[k] = m.Exists(kJournal);
    left[k] = more::JournalOf(m, kJournal);
    if (left[k].size() > whole.size()) whole = left[k];
  }
  ASSERT_GT(whole.size(), 100u);
  int cuts = 0;
  int leftAlone = 0;
  for (int k = 1; k <= points; ++k) {
    ASSERT_EQ(left[k], whole.substr(0, left[k].size())) << "#" << k;
    if (!exists[k] || left[k].size() == whole.size()) continue;
    const size_t at = left[k].size();
    const size_t next = more::Le32(whole, at) + 8;
    for (size_t t = 1; t < next; ++t) {
      Machine m;
      sim::ScopedSimulation scope(m);
      sc.setUp(m);
      RunStart(m, k);
      const std::string cut = left[k] + whole.substr(at, t);
      m.AddFile(kJournal, cut, m.Attributes(kJournal));
      m.answer = platform::kIdNo;
      const Start again = RunStart(m, 0);
      ++cuts;
      sim::Snapshot now = m.TakeSnapshot();
      if (at == 0) {
        // No whole first record: nothing is undone, the journal stays.
        ++leftAlone;
        EXPECT_EQ(cut, more::JournalOf(m, kJournal));
        now.files.erase("C:\\HOST\\~SFXJRNL.TMP");
        EXPECT_EQ(e.before, now) << "#" << k << " cut " << t << now.DiffAgainst(e.before);
        continue;
      }
      EXPECT_TRUE(now == e.before || now == e.installed)
          << "#" << k << " cut " << t << ":\n" << now.DiffAgainst(e.before);
      EXPECT_EQ(1, Count(again.messages, kUndone) + Count(again.messages, kCompleted));
    }
  }
  std::printf("journal cut: %d cuts inside a record, %d of them in the first record\n", cuts,
              leftAlone);
}

// A journal in the host's folder that names another folder or another host
// is not acted on; the run that goes on replaces it with its own.
TEST(KillSweep, AJournalOfAnotherFolderOrHostIsLeftAlone) {
  for (bool otherFolder : {true, false}) {
    SCOPED_TRACE(otherFolder ? "another folder" : "another host");
    Machine m;
    sim::ScopedSimulation scope(m);
    kWin98Reinstall.setUp(m);
    const std::string foreign =
        more::Bytes(journal::RunRecord{otherFolder ? "D:\\Other\\" : "C:\\Host\\",
                                       otherFolder ? "Host" : "Other", kLogPath,
                                       "Software\\Maker\\Host", kPackageId}) +
        more::Bytes(journal::SetAsideRecord{"C:\\Host\\Data\\Table.bin",
                                            "C:\\Host\\Data\\~SFX0001.TMP"}) +
        more::Bytes(journal::FileRecord{"C:\\Host\\Readme.txt"});
    m.AddFile(kJournal, foreign);
    const sim::Snapshot before = m.TakeSnapshot();
    m.answer = platform::kIdNo;
    const Start no = RunStart(m, 0);
    EXPECT_EQ(before, m.TakeSnapshot()) << m.TakeSnapshot().DiffAgainst(before);
    EXPECT_EQ(no.messages, std::vector<std::string>{kReinstallQuestion});
    m.answer = platform::kIdYes;
    const Start yes = RunStart(m, 0);
    EXPECT_EQ(yes.outcome, RunOutcome::kInstalled);
    EXPECT_FALSE(m.Exists(kJournal));
    EXPECT_EQ("新しい説明書\r\n", m.FileData("C:\\Host\\Readme.txt"));
  }
}

// A journal of this host's run names a copy of Readme.txt; recovery moves a
// copy back only from where a run sets copies aside (inside the target
// folder, or the volume's root under a copy's name): a file named
// anywhere else stays where it is (the run that follows then installs).
TEST(KillSweep, ACopyNamedOutsideTheRunsPlacesIsNotMovedBack) {
  const char* const elsewhere[] = {"C:\\Setup\\~SFX0001.TMP", "C:\\WINDOWS\\Win.ini",
                                   "C:\\~SFXabcd.TMP", "D:\\~SFX0001.TMP",
                                   "C:\\Host\\..\\Setup\\x.txt"};
  for (const char* copy : elsewhere) {
    SCOPED_TRACE(copy);
    Machine m;
    sim::ScopedSimulation scope(m);
    kNtHost.setUp(m);
    m.AddDrive('D', 64u << 20);
    m.AddFile(copy, "not the host's");
    m.AddFile(kJournal, more::Bytes(journal::RunRecord{"C:\\Host\\", "Host", kLogPath,
                                                       "Software\\Maker\\Host", kPackageId}) +
                            more::Bytes(journal::SetAsideRecord{"C:\\Host\\Readme.txt", copy}));
    m.answer = platform::kIdNo;
    const Start next = RunStart(m, 0);
    EXPECT_EQ("not the host's", m.FileData(copy));
    EXPECT_EQ(next.outcome, RunOutcome::kInstalled);
    EXPECT_FALSE(m.Exists(kJournal));
  }
}

// A run record of this folder and host that lacks its later texts (made by
// hand: no run writes one) is read without reading past the journal, and
// undoes nothing but itself.
TEST(KillSweep, AShortRunRecordIsReadWithinTheJournal) {
  Machine m;
  sim::ScopedSimulation scope(m);
  kWin98Reinstall.setUp(m);
  const sim::Snapshot before = m.TakeSnapshot();
  journal::Record run(journal::kRun);
  run.Text("C:\\Host\\").Text("Host");
  m.AddFile(kJournal, more::Bytes(run));
  m.answer = platform::kIdNo;
  const Start again = RunStart(m, 0);
  EXPECT_EQ(again.messages.front(), kUndone);
  EXPECT_EQ(before, m.TakeSnapshot()) << m.TakeSnapshot().DiffAgainst(before);
}

// A run killed after it replaced Readme.txt, whose new file another program
// then holds open: the next start undoes what it can, keeps the journal and
// says so, and runs nothing. Once the file is free, a start undoes the rest
// and installs; while it stays held, the start after next gives the journal
// up (the original keeps its bytes under its copy's name) and goes on.
TEST(KillSweep, AJournalThatCannotBeActedOnIsKeptForOneLaterStart) {
  const KillScenario& sc = kNtHost;
  int points = 0;
  const Expected e = Prepare(sc, &points);
  const char kCopy[] = "C:\\Host\\~SFX0001.TMP";
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "still held");
    int k = 1;
    for (; k <= points; ++k) {
      Machine probe;
      sim::ScopedSimulation scope(probe);
      sc.setUp(probe);
      RunStart(probe, k);
      if (probe.Exists(kCopy) && probe.Exists("C:\\Host\\Tools\\Viewer.exe")) break;
    }
    ASSERT_LE(k, points);
    Machine m;
    sim::ScopedSimulation scope(m);
    sc.setUp(m);
    RunStart(m, k);
    m.HoldOpen("C:\\Host\\Readme.txt");
    const Start second = RunStart(m, 0);
    EXPECT_EQ(second.outcome, RunOutcome::kStopped);
    EXPECT_EQ(second.messages, std::vector<std::string>{kLeftOver});
    EXPECT_TRUE(m.Exists(kJournal));
    EXPECT_EQ("古い説明書\r\n", m.FileData(kCopy));
    EXPECT_FALSE(m.Exists("C:\\Host\\Tools\\Viewer.exe"));
    if (released) m.ReleaseHeld("C:\\Host\\Readme.txt");
    const Start third = RunStart(m, 0);
    EXPECT_FALSE(m.Exists(kJournal));
    if (released) {
      EXPECT_EQ(third.messages.front(), kUndone);
      EXPECT_EQ(third.outcome, RunOutcome::kInstalled);
      EXPECT_EQ(e.installed, m.TakeSnapshot()) << m.TakeSnapshot().DiffAgainst(e.installed);
    } else {
      EXPECT_EQ(Count(third.messages, kUndone) + Count(third.messages, kLeftOver), 0);
      EXPECT_EQ("古い説明書\r\n", m.FileData(kCopy));
    }
  }
}

// A run that was ended after it replaced Readme.txt: at the next start the
// recovery's rename that puts the host's file back meets a sharing violation
// (a scanner holding the copy for a moment). It is tried again after a
// pause, the run is undone and the start goes on to install.
TEST(KillSweep, ASharingViolationOnTheRecoverysMoveIsRetried) {
  Machine m;
  sim::ScopedSimulation scope(m);
  kNtHost.setUp(m);
  const char kCopy[] = "C:\\Host\\~SFX0001.TMP";
  m.AddFile(kCopy, m.FileData("C:\\Host\\Readme.txt"));
  m.AddFile("C:\\Host\\Readme.txt", "the killed run's Readme");
  journal::Record run(journal::kRun);
  run.Text("C:\\Host\\").Text("Host").Text(kLogPath).Text("Software\\Maker\\Host").Text(kPackageId);
  journal::Record aside(journal::kSetAside);
  aside.Text("C:\\Host\\Readme.txt").Text(kCopy);
  m.AddFile(kJournal, more::Bytes(run) + more::Bytes(aside));
  // The recovery's put-back is the start's first rename.
  m.FailCall(Call::MoveFile, 1, false, platform::kErrorSharingViolation);
  const Start next = RunStart(m, 0);
  EXPECT_EQ(1, m.FaultsFired());
  EXPECT_EQ(next.messages.front(), kUndone);
  EXPECT_EQ(next.outcome, RunOutcome::kInstalled);
  EXPECT_FALSE(m.Exists(kCopy));
  EXPECT_FALSE(m.Exists(kJournal));
  EXPECT_EQ(m.sleeps.front(), 50u);
  EXPECT_EQ(m.debugLines.front(), std::string("sfx: MoveFile failed, error 32: ") + kCopy + "\r\n");
}

}  // namespace
