// Whole runs of the installer in start-up order, with every platform call of
// the run failed in turn: once, and from then on (the service stays broken
// for the rest of the run). After each run:
//   - a run that reported failure (start-up stopped, or the main dialog
//     ended with IDCANCEL) left files, contents, attributes, folders, the
//     registry and the uninstall log exactly as they were before it;
//   - a run that reported success left exactly the state of the run without
//     the fault, once the machine has restarted (a set-aside copy that could
//     not be deleted goes then);
//   - every failure showed a message of its own (besides the dialog's
//     closing one), except where the installer by design shows none;
//   - once the job is gone, no file handle, registry key, heap block, module
//     or shell item list is left behind.
// Each scenario prints its number of injection points and at how many the
// machine ended exactly as before or exactly installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/writer/package_writer.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"

namespace {

using fixture::Entry;
using fixture::kMarkerKey;
using sim::Call;

const char kCommandLine[] = "\"C:\\Setup\\inst.exe\" /S";
const char kPackageId[] = "AddOn01";
const char kLogPath[] = "C:\\Host\\Install.log";

std::string FolderOfKey(const std::string& key) {
  size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at + 1);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "~SFXnnnn.TMP", the name under which a replaced host file is set aside.
bool IsCopyName(const std::string& key) {
  const std::string name = key.substr(FolderOfKey(key).size());
  if (name.size() != 12 || name.compare(0, 4, "~SFX") != 0 || name.compare(8, 4, ".TMP") != 0) {
    return false;
  }
  for (size_t i = 4; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// A message loop that never ends would show the same boxes again and again;
// past this many the user gives up on every question, and the run is
// counted as hung.
constexpr size_t kMessageLimit = 60;

// The scripted user: Yes to the reinstall question; to "stop the
// extraction?" No the first time (and picks the folder again), Yes after.
class Machine : public sim::SimulatedWindows {
 public:
  int MessageBoxA(platform::Window owner, const char* text, const char* caption,
                  uint32_t type) override {
    if (type == platform::kMbYesNo) {
      const std::string t = text != nullptr ? text : "";
      int answer = platform::kIdYes;
      if (t == kAbortQuestion && abortQuestions++ == 0) answer = platform::kIdNo;
      if (messages.size() >= kMessageLimit) {
        hung = true;
        answer = platform::kIdYes;
      }
      messageAnswers.push_back(answer);
    } else if (messages.size() >= kMessageLimit) {
      hung = true;
    }
    return SimulatedWindows::MessageBoxA(owner, text, caption, type);
  }
  // Another program (a virus scanner, a viewer) keeps every set-aside copy
  // of a replaced host file from being deleted; renaming it back still works.
  bool DeleteFileA(const char* path) override {
    if (copiesLocked && path != nullptr && IsCopyName(path)) return false;
    return SimulatedWindows::DeleteFileA(path);
  }
  int abortQuestions = 0;
  bool hung = false;
  bool copiesLocked = false;
};

// Reports to nowhere; the run calls it as it calls the progress dialog.
class SilentProgress : public ProgressView {
 public:
  void SetCurrentFile(unsigned, const char*) override { ++files; }
  void SetProgressPos(int) override { ++positions; }
  int files = 0;
  int positions = 0;
};

// The main dialog with the user pressing Extract: the progress dialog is
// lent to the run, the run goes, and the closing message and end code
// follow as in the real Extract handler.
class ExtractingDialog : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    ran = true;
    platform::Os().Sleep(100);
    const StepResult result = job.RunExtraction(&progress);
    if (result == kGoOn) {
      ShowMessage(kExtractFinished, platform::kMbOk);
      return platform::kIdOk;
    }
    ShowMessage(kExtractFailed, platform::kMbOk);
    return platform::kIdCancel;
  }
  bool ran = false;
  SilentProgress progress;
};

std::vector<uint8_t> Text(const std::string& s) { return fixture::ToBytes(s); }

// Text that the encoder shrinks well.
std::vector<uint8_t> Repetitive(const std::string& unit, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += unit + std::to_string(i % 7);
  return Text(s);
}

void PutInstaller(Machine& m, const package::HeaderTexts& texts,
                  const std::vector<package::EntrySpec>& entries) {
  ASSERT_FALSE(fixture::PutInstaller(m, 2048, texts, entries).empty());
}

package::HeaderTexts HostTexts() {
  package::HeaderTexts t =
      fixture::PackageTexts("追加データ集", "追加のマップと資料です。\r\n二行目。", kPackageId);
  t.programText = "Tools\\Viewer.exe";
  t.argumentText = " /new";
  return t;
}

// Stored, compressed, skipped and empty entries; new nested folders under
// an existing one; a host file replaced; the program that is started.
std::vector<package::EntrySpec> HostEntries() {
  using package::Compression;
  return {
      Entry("Readme.txt", Text("新しい説明書\r\n"), Compression::None),
      Entry("Data\\New\\Deep\\Map.dat", Repetitive("map-row;", 200), Compression::Best),
      Entry("Data\\New\\Skip.dat", Text("never written"), Compression::None, package::kSkipFlag),
      Entry("Tools\\Viewer.exe", Text("MZ viewer"), Compression::None),
      Entry("Data\\Table.bin", Repetitive("table ", 120), Compression::Fast),
      Entry("Data\\New\\Empty.txt", {}, Compression::None),
  };
}

// The host application at C:\Host\ with its uninstall entry, its log
// (read-only) and the maker's key.
void AddHost(Machine& m) {
  m.AddFile("C:\\Host\\Uninst.exe", "MZ uninstaller");
  m.AddFile("C:\\Host\\Host.exe", "MZ host");
  m.AddFile("C:\\Host\\Readme.txt", "古い説明書\r\n");
  m.AddFile("C:\\Host\\Data\\Old.dat", "host data");
  m.AddFile(kLogPath, "C:\\Host\\Host.exe\r\nC:\\Host\\Readme.txt\r\n",
            platform::kAttrReadOnly | platform::kAttrArchive);
  fixture::RegisterHost(m);
}

struct Scenario {
  const char* name;
  std::function<void(Machine&)> setUp;
};

const Scenario kHostLookup{"host lookup", [](Machine& m) {
                             AddHost(m);
                             PutInstaller(m, HostTexts(), HostEntries());
                           }};

// The same package once more over its own earlier installation: the marker
// is there (the user answers Yes), its files and their log lines too.
const Scenario kReinstall{
    "reinstall over a marker", [](Machine& m) {
      AddHost(m);
      m.SetRegValue(kMarkerKey, kPackageId, sim::RegValue{platform::kRegBinary, "\x07\x07"});
      m.AddFile("C:\\Host\\Data\\New\\Deep\\Map.dat", "earlier map");
      m.AddFile("C:\\Host\\Tools\\Viewer.exe", "MZ earlier viewer");
      m.AddFile(kLogPath,
                "C:\\Host\\Host.exe\r\nC:\\Host\\Readme.txt\r\nADDDIR C:\\Host\\Data\\New\\\r\n"
                "ADDDIR C:\\Host\\Data\\New\\Deep\\\r\nC:\\Host\\Data\\New\\Deep\\Map.dat\r\n"
                "ADDDIR C:\\Host\\Tools\\\r\nC:\\Host\\Tools\\Viewer.exe\r\n",
                platform::kAttrReadOnly | platform::kAttrArchive);
      PutInstaller(m, HostTexts(), HostEntries());
    }};

// No host: the user picks D:\Games\Addon in the folder browser, on a
// Windows 95 OSR2 machine (the extended free-space query).
const Scenario kFolderChoice{
    "folder choice", [](Machine& m) {
      m.SetVersion(sim::versions::Win95Osr2);
      m.AddDrive('D', 64u << 20);
      m.AddFolder("D:\\Games\\Addon");
      m.AddFile("D:\\Games\\Addon\\Keep.txt", "already here");
      for (int i = 0; i < 3; ++i) {
        m.browseAnswers.push_back({sim::BrowseAnswer::Choose, "D:\\Games\\Addon"});
      }
      package::HeaderTexts t;
      t.title = "マップ集";
      t.description = "フォルダを選んで入れます。";
      using package::Compression;
      PutInstaller(m, t,
                   {Entry("Maps\\World\\A.map", Repetitive("tile ", 150), Compression::Best),
                    Entry("Maps\\B.map", Text("stored map"), Compression::None),
                    Entry("Skip\\C.map", Text("skipped"), Compression::None, package::kSkipFlag),
                    Entry("説明.txt", Text("説明です"), Compression::None),
                    Entry("Docs/Guide/Intro.txt", Text("slash-separated"), Compression::None)});
    }};

// Windows NT 4.0 with the host program running while the package replaces
// it: its file can be renamed but not deleted, so its set-aside copy is
// deleted at the next restart (the delayed MoveFileExA).
const Scenario kNtHostRunning{"host lookup, Windows NT 4.0, the host program running",
                              [](Machine& m) {
                                m.SetVersion(sim::versions::Nt40);
                                AddHost(m);
                                m.HoldRunning("C:\\Host\\Host.exe");
                                std::vector<package::EntrySpec> entries = HostEntries();
                                entries.push_back(Entry("Host.exe", Text("MZ new host"),
                                                        package::Compression::None));
                                PutInstaller(m, HostTexts(), entries);
                              }};

// Windows 98 with the set-aside copy of the replaced Readme.txt kept from
// deletion by another program: WININIT.INI deletes it at the next restart.
const Scenario kWin98CopyLocked{"host lookup, Windows 98, a set-aside copy locked",
                                [](Machine& m) {
                                  m.SetVersion(sim::versions::Win98);
                                  AddHost(m);
                                  m.AddFile("C:\\WINDOWS\\WININIT.INI",
                                            "[rename]\r\nNUL=C:\\OTHER.TMP\r\n");
                                  m.copiesLocked = true;
                                  PutInstaller(m, HostTexts(), HostEntries());
                                }};

// The first Windows 95 (the classic free-space query), host lookup.
const Scenario kWin95Host{"host lookup, Windows 95", [](Machine& m) {
                            m.SetVersion(sim::versions::Win95);
                            AddHost(m);
                            PutInstaller(m, HostTexts(), HostEntries());
                          }};

struct Fault {
  Call call = Call::Any;
  int nth = 0;
  bool persistent = false;
};

struct RunResult {
  RunOutcome outcome = RunOutcome::kStopped;
  bool dialogRan = false;
  sim::Snapshot before;
  sim::Snapshot after;
  // After the machine's restart, without the WININIT.BAK it leaves.
  sim::Snapshot afterRestart;
  std::vector<std::string> messages;
  size_t launches = 0;
  std::vector<int> calls;  // per service, over the whole run
  int faultsFired = 0;
  bool hung = false;
  int openHandles = 0;
  int openKeys = 0;
  size_t liveAllocations = 0;
  int loadedModules = 0;
  int liveItemLists = 0;
};

RunResult RunOnce(const Scenario& scenario, const Fault* fault) {
  RunResult r;
  Machine m;
  sim::ScopedSimulation scope(m);
  m.SetCommandLine(kCommandLine);
  m.SetModulePath("C:\\Setup\\inst.exe");
  m.AddFolder("C:\\Setup");
  // Every Windows has its folder, and Windows NT the key where it keeps
  // what to do at its next start.
  m.AddFolder("C:\\WINDOWS");
  m.AddRegKey(sim::kSessionManagerKey);
  scenario.setUp(m);
  r.before = m.TakeSnapshot();
  std::vector<int> start(static_cast<size_t>(Call::kCount));
  for (size_t i = 0; i < start.size(); ++i) start[i] = m.CallCount(static_cast<Call>(i));
  if (fault != nullptr) m.FailCall(fault->call, fault->nth, fault->persistent);
  {
    ExtractingDialog dialog;
    std::unique_ptr<InstallJob> job;
    r.outcome = RunInstaller(job, dialog);
    r.dialogRan = dialog.ran;
    job.reset();  // as the application object does at the end of the process
  }
  r.after = m.TakeSnapshot();
  r.messages = m.MessageTexts();
  r.launches = m.launches.size();
  r.calls.resize(start.size());
  for (size_t i = 0; i < start.size(); ++i) {
    r.calls[i] = m.CallCount(static_cast<Call>(i)) - start[i];
  }
  r.faultsFired = m.FaultsFired();
  r.hung = m.hung || m.unexpectedPrompts != 0;
  r.openHandles = m.OpenHandleCount();
  r.openKeys = m.OpenKeyCount();
  r.liveAllocations = m.LiveAllocations();
  r.loadedModules = m.LoadedModules();
  r.liveItemLists = m.LiveItemLists();
  m.ClearFaults();
  m.Restart();
  r.afterRestart = m.TakeSnapshot();
  r.afterRestart.files.erase("C:\\WINDOWS\\WININIT.BAK");
  return r;
}


// --- Residues that only the broken service itself could remove ----------
//
// A service that stays broken cannot undo what it did before it broke: a
// run whose file removal, renaming or attribute setting fails from some
// point on may be left with exactly the changes that needed that service.
// These are told apart from real traces by their exact shape; anything
// else in the difference still fails the point.

using Files = std::map<std::string, sim::Snapshot::Node>;

// True when `files` has a file in `folder` with `data`.
bool HasFileWith(const Files& files, const std::string& folder, const sim::Bytes& data) {
  for (const auto& f : files) {
    if (!f.second.folder && FolderOfKey(f.first) == folder && f.second.data == data) return true;
  }
  return false;
}

// DeleteFile broken after a good run, and the deletion at the next restart
// not scheduled: `after` is the installed state plus the set-aside copies of
// the host files the run replaced (and the journal that names them).
bool OnlySetAsideCopiesLeft(const sim::Snapshot& after, const sim::Snapshot& installed,
                            const sim::Snapshot& before) {
  if (after.registry != installed.registry || after.registryKeys != installed.registryKeys) {
    return false;
  }
  for (const auto& f : installed.files) {
    auto it = after.files.find(f.first);
    if (it == after.files.end() || !(it->second == f.second)) return false;
  }
  bool any = false;
  for (const auto& f : after.files) {
    if (installed.files.count(f.first)) continue;
    // The run's journal, which names those copies for the next start.
    if (EndsWith(f.first, "\\~SFXJRNL.TMP")) {
      any = true;
      continue;
    }
    if (!IsCopyName(f.first) || f.second.folder) return false;
    if (!HasFileWith(before.files, FolderOfKey(f.first), f.second.data)) return false;
    any = true;
  }
  return any;
}

// MoveFile broken in the undo, or a call that its look at a copy needs
// (the copy is put back only once it shows to be a plain file): `after` is
// the state before the run except that replaced host files still lie under
// their copies' names, bytes and attributes intact, their places empty or
// holding what the run wrote there.
bool OnlyHostFilesStillSetAside(const sim::Snapshot& after, const sim::Snapshot& before) {
  if (after.registry != before.registry || after.registryKeys != before.registryKeys) {
    return false;
  }
  Files replaced, added;
  for (const auto& f : before.files) {
    auto it = after.files.find(f.first);
    if (it == after.files.end() || (!(it->second == f.second) && !f.second.folder &&
                                    !it->second.folder)) {
      replaced.insert(f);
    } else if (!(it->second == f.second)) {
      return false;
    }
  }
  for (const auto& f : after.files) {
    if (!before.files.count(f.first)) added.insert(f);
  }
  if (replaced.empty() || replaced.size() != added.size()) return false;
  for (const auto& a : added) {
    if (!IsCopyName(a.first)) return false;
    bool matched = false;
    for (const auto& r : replaced) {
      matched |= FolderOfKey(r.first) == FolderOfKey(a.first) && r.second == a.second;
    }
    if (!matched) return false;
  }
  return true;
}

// SetFileAttributes broken after the log's read-only attribute was cleared:
// only the log's attributes differ from before.
bool OnlyLogAttributesDiffer(const sim::Snapshot& after, const sim::Snapshot& before) {
  if (after.registry != before.registry || after.registryKeys != before.registryKeys ||
      after.files.size() != before.files.size()) {
    return false;
  }
  bool logDiffers = false;
  for (const auto& f : before.files) {
    auto it = after.files.find(f.first);
    if (it == after.files.end()) return false;
    if (it->second == f.second) continue;
    if (f.first != "C:\\HOST\\INSTALL.LOG" || it->second.data != f.second.data ||
        it->second.folder != f.second.folder) {
      return false;
    }
    logDiffers = true;
  }
  return logDiffers;
}

// The lines of a text, split at CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// WININIT.INI after a run holds every line it held before, in their order:
// what other programs scheduled is never lost.
bool WininitKeptItsLines(const sim::Snapshot& after, const sim::Snapshot& before) {
  const std::string key = "C:\\WINDOWS\\WININIT.INI";
  auto was = before.files.find(key);
  if (was == before.files.end()) return true;
  auto now = after.files.find(key);
  if (now == after.files.end()) return false;
  const std::vector<std::string> old = LinesOf(was->second.data);
  const std::vector<std::string> lines = LinesOf(now->second.data);
  size_t i = 0;
  for (const std::string& line : lines) {
    if (i < old.size() && line == old[i]) ++i;
  }
  return i == old.size();
}

enum class Verdict { Exact, Residue, Broken };

// What is wrong with a faulted run, or empty when it ended exactly as it
// should (as before or installed). Sets
// `residue` when the state differs only by what the broken service itself
// would have had to undo.
std::string Check(const RunResult& r, const RunResult& clean, const Fault& f, bool schedules,
                  bool* residue) {
  *residue = false;
  std::string problems;
  auto fail = [&](const std::string& what) { problems += "  " + what + "\n"; };

  if (r.hung) fail("the run kept asking (hung)");
  if (r.faultsFired == 0) fail("the fault never fired");
  if (!WininitKeptItsLines(r.after, r.before)) fail("WININIT.INI lost lines it had");
  const bool succeeded = r.outcome == RunOutcome::kInstalled;
  if (succeeded) {
    // A copy that could not be deleted and was scheduled goes at the
    // restart; one whose scheduling failed as well stays. The run without
    // the fault schedules (and so can fail to) in the scenarios whose copies
    // cannot be deleted; elsewhere only a broken DeleteFile leads there.
    if (r.afterRestart != clean.afterRestart) {
      if ((schedules || (f.persistent && f.call == Call::DeleteFile)) &&
          OnlySetAsideCopiesLeft(r.afterRestart, clean.afterRestart, r.before)) {
        *residue = true;
      } else {
        fail("reported success but the state after the restart is not the installed state:\n" +
             r.afterRestart.DiffAgainst(clean.afterRestart));
      }
    }
    bool launchReported = false;
    // The launch's message ends with what follows the program's path.
    const std::string launchFailedTail = std::strstr(kLaunchFailed, "%s") + 2;
    for (const auto& text : r.messages) launchReported |= EndsWith(text, launchFailedTail);
    if (clean.launches != 0 && r.launches == 0 && !launchReported) {
      fail("succeeded, but the program was neither started nor reported");
    }
  } else {
    // An undo that the broken service keeps from finishing (or from making
    // durable) keeps the run's journal, so that the next start finishes it.
    sim::Snapshot after = r.after;
    bool journalKept = false;
    if (f.persistent) {
      for (auto it = after.files.begin(); it != after.files.end();) {
        if (EndsWith(it->first, "\\~SFXJRNL.TMP") && !r.before.files.count(it->first)) {
          it = after.files.erase(it);
          journalKept = true;
        } else {
          ++it;
        }
      }
    }
    if (after != r.before) {
      const bool putBackNeedsIt = f.call == Call::MoveFile || f.call == Call::CreateFile ||
                                  f.call == Call::GetFullPathName ||
                                  f.call == Call::GetFileInformationByHandle;
      if (f.persistent && putBackNeedsIt && OnlyHostFilesStillSetAside(after, r.before)) {
        *residue = true;
      } else if (f.persistent && f.call == Call::SetFileAttributes &&
                 OnlyLogAttributesDiffer(after, r.before)) {
        *residue = true;
      } else {
        fail("reported failure but left a trace:\n" + r.after.DiffAgainst(r.before));
      }
    } else if (journalKept) {
      *residue = true;
    }
    if (r.launches != 0) fail("a failed run started the program");
    // The messages besides the dialog's closing one.
    size_t own = 0;
    for (const auto& text : r.messages) own += text != kExtractFailed;
    // The one failure without its own message: the uninstall log not found
    // at the end of the run (it was there at start-up).
    const bool logVanished = r.dialogRan && f.call == Call::GetFileAttributes;
    if (own == 0 && !logVanished) fail("failed without a message of its own");
    if (r.messages.empty()) fail("failed without any message");
  }
  if (r.openHandles != 0) fail("open handles left: " + std::to_string(r.openHandles));
  if (r.openKeys != 0) fail("open registry keys left: " + std::to_string(r.openKeys));
  // A HeapFree, VirtualFree, FreeLibrary or SHGetMalloc that fails cannot
  // give back what it was to give back; the installer has no other way to.
  if (r.liveAllocations != 0 && f.call != Call::HeapFree && f.call != Call::VirtualFree) {
    fail("heap blocks left: " + std::to_string(r.liveAllocations));
  }
  if (r.loadedModules != 0 && f.call != Call::FreeLibrary) {
    fail("modules left loaded: " + std::to_string(r.loadedModules));
  }
  if (r.liveItemLists != 0 && f.call != Call::SHGetMalloc) {
    fail("shell item lists left: " + std::to_string(r.liveItemLists));
  }
  return problems;
}

struct SweepFigures {
  int points = 0;
  int exactOnce = 0;
  int exactPersistent = 0;
  int residueOnce = 0;
  int residuePersistent = 0;
  std::string residues;  // which points, for the figures
  int failedRuns = 0;
  int succeededRuns = 0;
  int machineBrokenClean = 0;  // every call from the point on fails
};

// Every faultable call from the kth on fails: nothing can be undone any
// more, so only what must hold even then is checked: no hang, no handle or
// key left open, a reported success is the installed state, and a failure
// is reported with a message.
std::string CheckMachineBroken(const RunResult& r, const RunResult& clean) {
  std::string problems;
  auto fail = [&](const std::string& what) { problems += "  " + what + "\n"; };
  if (r.hung) fail("the run kept asking (hung)");
  // The set-aside copies of replaced host files need a working DeleteFile,
  // or else the calls that schedule their deletion at the restart.
  if (r.outcome == RunOutcome::kInstalled && r.afterRestart != clean.afterRestart &&
      !OnlySetAsideCopiesLeft(r.afterRestart, clean.afterRestart, r.before)) {
    fail("reported success but the state after the restart is not the installed state:\n" +
         r.afterRestart.DiffAgainst(clean.afterRestart));
  }
  if (r.outcome != RunOutcome::kInstalled && r.messages.empty()) fail("failed without a message");
  if (r.openHandles != 0) fail("open handles left: " + std::to_string(r.openHandles));
  if (r.openKeys != 0) fail("open registry keys left: " + std::to_string(r.openKeys));
  return problems;
}

SweepFigures Sweep(const Scenario& scenario) {
  SweepFigures fig;
  const RunResult clean = RunOnce(scenario, nullptr);
  EXPECT_EQ(clean.outcome, RunOutcome::kInstalled) << scenario.name;
  EXPECT_EQ(clean.messages.back(), kExtractFinished) << scenario.name;
  EXPECT_NE(clean.after, clean.before) << scenario.name;
  fig.points = clean.calls[static_cast<size_t>(Call::Any)];
  // Whether the run without a fault leaves a copy to delete at the restart.
  const bool schedules = clean.after != clean.afterRestart;

  int reported = 0;
  for (size_t i = 1; i < static_cast<size_t>(Call::kCount); ++i) {
    const Call call = static_cast<Call>(i);
    for (int n = 1; n <= clean.calls[i]; ++n) {
      for (bool persistent : {false, true}) {
        const Fault f{call, n, persistent};
        const RunResult r = RunOnce(scenario, &f);
        bool residue = false;
        const std::string problems = Check(r, clean, f, schedules, &residue);
        if (problems.empty() && residue) {
          (persistent ? fig.residuePersistent : fig.residueOnce)++;
          fig.residues += std::string(" ") + sim::CallName(call) + "#" + std::to_string(n) +
                          (persistent ? "+" : "");
        } else if (problems.empty()) {
          (persistent ? fig.exactPersistent : fig.exactOnce)++;
        } else if (reported++ < 25) {
          ADD_FAILURE() << scenario.name << ": " << sim::CallName(call) << " #" << n
                        << (persistent ? " and on" : " once") << " does not hold:\n"
                        << problems << "messages:" << [&] {
                             std::string s;
                             for (const auto& t : r.messages) s += " [" + t + "]";
                             return s;
                           }();
        }
        (r.outcome == RunOutcome::kInstalled ? fig.succeededRuns : fig.failedRuns)++;
      }
    }
  }
  for (int k = 1; k <= fig.points; ++k) {
    const Fault f{Call::Any, k, true};
    const RunResult r = RunOnce(scenario, &f);
    const std::string problems = CheckMachineBroken(r, clean);
    if (problems.empty()) {
      ++fig.machineBrokenClean;
    } else if (reported++ < 25) {
      ADD_FAILURE() << scenario.name << ": every call from #" << k << " on failing:\n"
                    << problems;
    }
  }
  std::printf("fault sweep, %s: %d injection points; failed once: %d of %d exactly as before or installed, %d "
              "left only a set-aside copy whose deletion could not be scheduled; "
              "failed from then on: %d exactly as before or installed, %d left only what the broken service "
              "itself would undo%s%s; %d runs reported failure, %d success; every call failing from "
              "the point on: %d of %d ended cleanly\n",
              scenario.name, fig.points, fig.exactOnce, fig.points, fig.residueOnce,
              fig.exactPersistent, fig.residuePersistent, fig.residues.empty() ? "" : ":",
              fig.residues.c_str(),
              fig.failedRuns, fig.succeededRuns, fig.machineBrokenClean, fig.points);
  return fig;
}

// With `scheduling`, the run without a fault schedules a copy's deletion at
// the restart; a single fault in that scheduling leaves the copy (the run has
// succeeded, and there is nothing else to try).
void ExpectAllExact(const Scenario& scenario, bool scheduling = false) {
  const SweepFigures fig = Sweep(scenario);
  EXPECT_GT(fig.points, 0);
  EXPECT_EQ(fig.exactOnce + fig.residueOnce, fig.points) << scenario.name;
  if (!scheduling) {
    EXPECT_EQ(fig.residueOnce, 0) << scenario.name;
  }
  EXPECT_EQ(fig.exactPersistent + fig.residuePersistent, fig.points) << scenario.name;
  EXPECT_EQ(fig.machineBrokenClean, fig.points) << scenario.name;
  // The sweep must reach the failure paths, not only faults the run shrugs off.
  EXPECT_GT(fig.failedRuns, fig.points / 4) << scenario.name;
}

TEST(FaultSweep, HostLookup) { ExpectAllExact(kHostLookup); }
TEST(FaultSweep, ReinstallOverAnEarlierInstallation) { ExpectAllExact(kReinstall); }
TEST(FaultSweep, FolderChoice) { ExpectAllExact(kFolderChoice); }
TEST(FaultSweep, HostLookupOnTheFirstWindows95) { ExpectAllExact(kWin95Host); }
TEST(FaultSweep, NtHostProgramRunningWhileReplaced) { ExpectAllExact(kNtHostRunning, true); }
TEST(FaultSweep, Win98SetAsideCopyLocked) { ExpectAllExact(kWin98CopyLocked, true); }

}  // namespace
