// ResolveTargetFolder on the simulated Windows: the host lookup through the
// registry, the reinstall question, and the folder choice in the browser.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/target_folder.h"
#include "platform/sim/simulated_windows.h"
#include "support/install_job_setup.h"
#include "support/package_builder.h"

namespace {

using Texts = std::vector<std::string>;

const char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Host";
const char kMarkerKey[] = "HKCU\\Software\\Maker\\Host";

// A machine with the host installed: its uninstall entry, its log, and the
// maker's key for the current user without an install marker.
struct World {
  World() : scope(machine) {
    machine.AddFolder("C:\\Setup");
    machine.AddFile("C:\\Host\\Uninst.exe", "MZ");
    machine.AddFile("C:\\Host\\Install.log", "C:\\Host\\Host.exe\r\n");
    machine.AddRegKey(kUninstallKey);
    machine.SetRegString(kUninstallKey, "UninstallString",
                         "C:\\Host\\Uninst.exe*C:\\Host\\Install.log");
    machine.AddRegKey(kMarkerKey);
  }
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope;
};

// A folder part of `bytes` bytes: a backslash, a name, a backslash.
std::string FolderPart(size_t bytes) { return "\\" + std::string(bytes - 2, 'x') + "\\"; }

// A job whose header names the host.
std::unique_ptr<InstallJob> HostJob(const std::string& host = "Host",
                                    const std::string& maker = "Maker",
                                    const std::string& packageId = "Pkg01") {
  auto job = std::make_unique<InstallJob>("\"C:\\Setup\\inst.exe\"");
  InstallJobSetup::Header(*job) =
      fixture::Header(fixture::PackageTexts("", "", packageId, host, maker));
  return job;
}

TEST(HostLookup, MarkerKeyPathJoinsMakerAndHost) {
  struct Case {
    const char* name;
    std::string maker;
    std::string markerKey;  // the only key under which the lookup succeeds
  } cases[] = {
      {"plain maker", "Maker", "HKCU\\Software\\Maker\\Host"},
      {"maker with a trailing backslash", "Maker\\", "HKCU\\Software\\Maker\\Host"},
      {"maker with a sub-key", "Maker\\Games", "HKCU\\Software\\Maker\\Games\\Host"},
      {"empty maker", "", "HKCU\\Software\\Host"},
      // ソ (0x83 0x5C) ends the maker key: a character, not a backslash.
      {"maker ending in a double-byte 0x5C", "\x83\x5C", "HKCU\\Software\\\x83\x5C\\Host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddFile("C:\\Host\\Install.log", "");
    machine.AddRegKey(kUninstallKey);
    machine.SetRegString(kUninstallKey, "UninstallString",
                         "C:\\Host\\Uninst.exe*C:\\Host\\Install.log");
    machine.AddRegKey(c.markerKey);
    auto job = HostJob("Host", c.maker);
    EXPECT_EQ(job->ResolveTargetFolder(), kGoOn);
    EXPECT_EQ(machine.MessageTexts(), Texts{});
    EXPECT_TRUE(job->HoldsMarkerKey());
  }
}

TEST(HostLookup, UninstallStringGivesTargetFolderAndLog) {
  struct Case {
    const char* name;
    std::string value;
    int result;
    std::string targetFolder;  // expected when the result is 1
    std::string logPath;       // expected after the split, whatever the result
    Texts messages;
  } cases[] = {
      {"the usual value", "C:\\Host\\Uninst.exe*C:\\Host\\Install.log", 1, "C:\\Host\\",
       "C:\\Host\\Install.log", {}},
      {"log elsewhere", "C:\\Prog\\Host\\Uninst.exe*C:\\Host\\Install.log", 1, "C:\\Prog\\Host\\",
       "C:\\Host\\Install.log", {}},
      {"a folder named as the log counts as found", "C:\\Host\\Uninst.exe*C:\\Host", 1,
       "C:\\Host\\", "C:\\Host", {}},
      {"network host", "\\\\srv\\share\\Host\\Uninst.exe*C:\\Host\\Install.log", 1,
       "\\\\srv\\share\\Host\\", "C:\\Host\\Install.log", {}},
      // 表 (0x95 0x5C) as a folder, ソ (0x83 0x5C) ending the file name.
      {"double-byte 0x5C in folder and file", "C:\\\x95\x5C\\\x83\x5C.exe*C:\\Host\\Install.log",
       1, "C:\\\x95\x5C\\", "C:\\Host\\Install.log", {}},
      {"split at the first of several asterisks",
       "C:\\Host\\Uninst.exe*C:\\Host\\Install.log*C:\\x", 0, "", "C:\\Host\\Install.log*C:\\x",
       {kFileOpenError}},
      {"log missing", "C:\\Host\\Uninst.exe*C:\\Host\\Gone.log", 0, "", "C:\\Host\\Gone.log",
       {kFileOpenError}},
      {"empty log path", "C:\\Host\\Uninst.exe*", 0, "", "", {kFileOpenError}},
      {"no asterisk", "C:\\Host\\Uninst.exe", 0, "", "", {kRegistryError}},
      {"asterisk first", "*C:\\Host\\Install.log", 0, "", "", {kRegistryError}},
      {"no drive and no folder", "Uninst.exe*C:\\Host\\Install.log", 0, "", "", {kRegistryError}},
      {"a drive but no folder", "C:Uninst.exe*C:\\Host\\Install.log", 0, "", "",
       {kRegistryError}},
      {"empty value", "", 0, "", "", {kRegistryError}},
      {"value too long for the buffer", "C:\\Host\\Uninst.exe*C:\\Host\\" + std::string(1100, 'x'),
       0, "", "", {kRegistryError}},
      // The folder part (from the backslash after the drive up to the last
      // one) of 255 bytes is kept whole; a longer one would be cut.
      {"a folder part of 255 bytes", "C:" + FolderPart(255) + "Uninst.exe*C:\\Host\\Install.log", 1,
       "C:" + FolderPart(255), "C:\\Host\\Install.log", {}},
      {"a folder part of 256 bytes", "C:" + FolderPart(256) + "Uninst.exe*C:\\Host\\Install.log", 0,
       "", "", {kRegistryError}},
      {"a folder part of 300 bytes", "C:" + FolderPart(300) + "Uninst.exe*C:\\Host\\Install.log", 0,
       "", "", {kRegistryError}},
      {"a folder part of 300 bytes without a drive",
       FolderPart(300) + "Uninst.exe*C:\\Host\\Install.log", 0, "", "", {kRegistryError}},
      // Cut after 255 bytes this one would end with a backslash: a parent
      // of the host's folder, which is no more the host's than a cut name.
      {"a folder part of 300 bytes with a backslash at byte 255",
       "C:" + FolderPart(255) + std::string(44, 'y') + "\\Uninst.exe*C:\\Host\\Install.log", 0, "",
       "", {kRegistryError}},
      // 表 (0x95 0x5C) across the 255th byte: its second byte is no separator.
      {"a double-byte character across byte 255",
       "C:\\" + std::string(253, 'z') + "\x95\x5C\\Uninst.exe*C:\\Host\\Install.log", 0, "", "",
       {kRegistryError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.machine.SetRegString(kUninstallKey, "UninstallString", c.value);
    auto job = HostJob();
    EXPECT_EQ(job->ResolveTargetFolder(), c.result);
    EXPECT_EQ(w.machine.MessageTexts(), c.messages);
    EXPECT_EQ(job->UninstallLogPath().str(), c.logPath);
    if (c.result == 1) {
      EXPECT_EQ(job->TargetFolder().str(), c.targetFolder);
    }
    // The uninstall entry is closed on every path; only the marker key stays.
    EXPECT_EQ(w.machine.OpenKeyCount(), c.result == 1 ? 1 : 0);
    job->Close();
    EXPECT_EQ(w.machine.OpenKeyCount(), 0);
  }
}

TEST(HostLookup, UnreadableUninstallStringIsARegistryFault) {
  for (bool queryFails : {false, true}) {
    SCOPED_TRACE(queryFails ? "the query fails" : "the value is absent");
    World w;
    // "Other" has an uninstall entry without the value.
    if (queryFails) w.machine.FailCall(sim::Call::RegQueryValueEx, 1);
    auto job = HostJob(queryFails ? "Host" : "Other");
    if (!queryFails) {
      const char kOther[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other";
      w.machine.AddRegKey(kOther);
      w.machine.AddRegKey("HKCU\\Software\\Maker\\Other");
    }
    EXPECT_EQ(job->ResolveTargetFolder(), kStop);
    EXPECT_EQ(w.machine.MessageTexts(), Texts{kRegistryError});
    EXPECT_TRUE(job->TargetFolder().IsEmpty());
    EXPECT_TRUE(job->UninstallLogPath().IsEmpty());
    EXPECT_FALSE(job->HoldsMarkerKey());
    EXPECT_EQ(w.machine.OpenKeyCount(), 0);
  }
}

TEST(HostLookup, RelativeLogPathIsMadeAbsolute) {
  World w;
  w.machine.SetCurrentFolder("C:\\Host\\");
  w.machine.SetRegString(kUninstallKey, "UninstallString", "C:\\Host\\Uninst.exe*Install.log");
  auto job = HostJob();
  EXPECT_EQ(job->ResolveTargetFolder(), kGoOn);
  EXPECT_EQ(w.machine.MessageTexts(), Texts{});
}

TEST(HostLookup, InstallMarkerAndRegistryAccess) {
  enum Marker { kNone, kEmpty, kFull1024, kOver1024, kText };
  struct Case {
    const char* name;
    Marker marker;
    std::deque<int> answers;
    int result;
    Texts messages;
    int keysLeftOpen;  // the install-marker key, held by the job
  } cases[] = {
      {"no marker", kNone, {}, 1, {}, 1},
      {"empty marker, Yes", kEmpty, {platform::kIdYes}, 1, {kReinstallQuestion}, 1},
      {"empty marker, No", kEmpty, {platform::kIdNo}, 0, {kReinstallQuestion}, 1},
      {"1024-byte marker", kFull1024, {platform::kIdYes}, 1, {kReinstallQuestion}, 1},
      {"marker over 1024 bytes counts as absent", kOver1024, {}, 1, {}, 1},
      {"text marker, No", kText, {platform::kIdNo}, 0, {kReinstallQuestion}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    switch (c.marker) {
      case kNone: break;
      case kEmpty: w.machine.SetRegValue(kMarkerKey, "Pkg01", {platform::kRegBinary, ""}); break;
      case kFull1024:
        w.machine.SetRegValue(kMarkerKey, "Pkg01", {platform::kRegBinary, std::string(1024, 'm')});
        break;
      case kOver1024:
        w.machine.SetRegValue(kMarkerKey, "Pkg01", {platform::kRegBinary, std::string(1025, 'm')});
        break;
      case kText: w.machine.SetRegString(kMarkerKey, "Pkg01", "installed"); break;
    }
    w.machine.messageAnswers = c.answers;
    auto job = HostJob();
    EXPECT_EQ(job->ResolveTargetFolder(), c.result);
    EXPECT_EQ(w.machine.MessageTexts(), c.messages);
    for (const sim::MessageRecord& m : w.machine.messages) EXPECT_EQ(m.type, platform::kMbYesNo);
    EXPECT_EQ(w.machine.unexpectedPrompts, 0);
    EXPECT_EQ(job->TargetFolder().str(), "C:\\Host\\");
    EXPECT_TRUE(job->HoldsMarkerKey());
    EXPECT_EQ(w.machine.OpenKeyCount(), c.keysLeftOpen);
  }
}

TEST(HostLookup, RegistryPlacesThatCannotBeOpened) {
  struct Case {
    const char* name;
    bool removeUninstall, limitUninstall, removeMarkerKey, limitMarkerKey;
  } cases[] = {
      {"no uninstall entry", true, false, false, false},
      {"uninstall entry without full access", false, true, false, false},
      {"no install-marker key for this user", false, false, true, false},
      {"install-marker key without full access", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddFile("C:\\Host\\Install.log", "");
    if (!c.removeUninstall) {
      machine.AddRegKey(kUninstallKey);
      machine.SetRegString(kUninstallKey, "UninstallString",
                           "C:\\Host\\Uninst.exe*C:\\Host\\Install.log");
    }
    if (c.limitUninstall) machine.LimitRegAccess(kUninstallKey, platform::kKeyRead);
    if (!c.removeMarkerKey) {
      machine.AddRegKey(kMarkerKey);
      machine.SetRegValue(kMarkerKey, "Pkg01", {platform::kRegBinary, "1"});
    }
    if (c.limitMarkerKey) machine.LimitRegAccess(kMarkerKey, platform::kKeyRead);
    auto job = HostJob();
    EXPECT_EQ(job->ResolveTargetFolder(), kStop);
    EXPECT_EQ(machine.MessageTexts(), Texts{kRegistryError});
    for (const sim::MessageRecord& m : machine.messages) EXPECT_EQ(m.type, platform::kMbOk);
    EXPECT_FALSE(job->HoldsMarkerKey());
    EXPECT_EQ(machine.OpenKeyCount(), 0);
    // The install-marker key is opened, never created.
    if (c.removeMarkerKey) {
      EXPECT_FALSE(machine.HasRegKey(kMarkerKey));
    }
  }
}

TEST(HostLookup, KeyHeldBeforeIsClosedFirst) {
  for (bool closeFails : {false, true}) {
    SCOPED_TRACE(closeFails ? "its close fails" : "its close succeeds");
    World w;
    w.machine.AddRegKey("HKCU\\Software\\Earlier");
    platform::RegKey earlier = nullptr;
    ASSERT_EQ(w.machine.RegOpenKeyExA(platform::kHkeyCurrentUser, "Software\\Earlier",
                                      platform::kKeyAllAccess, &earlier),
              platform::kErrorSuccess);
    auto job = HostJob();
    InstallJobSetup::MarkerKey(*job).Attach(earlier);
    int closesBefore = w.machine.CallCount(sim::Call::RegCloseKey);
    if (closeFails) w.machine.FailCall(sim::Call::RegCloseKey, 1);
    EXPECT_EQ(job->ResolveTargetFolder(), closeFails ? kStop : kGoOn);
    EXPECT_EQ(w.machine.MessageTexts(), closeFails ? Texts{kRegistryError} : Texts{});
    // The newly opened key is the job's either way.
    EXPECT_TRUE(job->HoldsMarkerKey());
    EXPECT_NE(job->MarkerKey(), earlier);
    // The earlier key, then the uninstall entry.
    EXPECT_EQ(w.machine.CallCount(sim::Call::RegCloseKey), closesBefore + 2);
  }
}

// --- Folder choice ---------------------------------------------------------

std::unique_ptr<InstallJob> NoHostJob(const char* commandLine = "\"C:\\Setup\\inst.exe\"") {
  return std::make_unique<InstallJob>(commandLine);
}

sim::BrowseAnswer Choose(const std::string& path) {
  return {sim::BrowseAnswer::Choose, path};
}
sim::BrowseAnswer Cancel() { return {sim::BrowseAnswer::Cancel, ""}; }
sim::BrowseAnswer Virtual() { return {sim::BrowseAnswer::ChooseVirtualItem, ""}; }

TEST(FolderChoice, TheChosenFolderEndsWithOneBackslash) {
  struct Case {
    const char* name;
    std::string chosen;
    std::string target;
  } cases[] = {
      {"a folder", "D:\\Data", "D:\\Data\\"},
      {"a drive root", "D:\\", "D:\\"},
      {"a double-byte name ending in 0x5C", "D:\\\x83\x5C", "D:\\\x83\x5C\\"},
      {"a 259-byte path", "D:\\" + std::string(256, 'f'), "D:\\" + std::string(256, 'f') + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddDrive('D', 1u << 30);
    machine.browseAnswers = {Choose(c.chosen)};
    auto job = NoHostJob();
    EXPECT_EQ(job->ResolveTargetFolder(), kGoOn);
    EXPECT_EQ(job->TargetFolder().str(), c.target);
    EXPECT_EQ(machine.MessageTexts(), Texts{kChooseFolderPrompt});
    for (const sim::MessageRecord& m : machine.messages) EXPECT_EQ(m.type, platform::kMbOk);
    ASSERT_EQ(machine.browses.size(), 1u);
    EXPECT_EQ(machine.browses[0].title, kBrowserTitle);
    EXPECT_TRUE(machine.browses[0].preselectionSent);
    EXPECT_EQ(machine.browses[0].preselection, "C:\\");
    // No registry, no question, and every item list given back.
    EXPECT_EQ(machine.CallCount(sim::Call::RegOpenKeyEx), 0);
    EXPECT_TRUE(job->UninstallLogPath().IsEmpty());
    EXPECT_FALSE(job->HoldsMarkerKey());
    EXPECT_EQ(machine.LiveItemLists(), 0);
    EXPECT_EQ(machine.LiveShellAllocators(), 0);
  }
}

TEST(FolderChoice, CancelAndVirtualItemsPromptAgain) {
  struct Case {
    const char* name;
    std::deque<sim::BrowseAnswer> browse;
    std::deque<int> answers;
    int result;
    std::string target;
    Texts messages;
  } cases[] = {
      {"cancel, No, choose", {Cancel(), Choose("D:\\Data")}, {platform::kIdNo}, 1, "D:\\Data\\",
       {kChooseFolderPrompt, kAbortQuestion, kChooseFolderPrompt}},
      {"virtual item, No, choose", {Virtual(), Choose("D:\\Data")}, {platform::kIdNo}, 1,
       "D:\\Data\\", {kChooseFolderPrompt, kAbortQuestion, kChooseFolderPrompt}},
      {"cancel, Yes", {Cancel()}, {platform::kIdYes}, 0, "C:\\Setup\\", {kChooseFolderPrompt, kAbortQuestion}},
      {"virtual item, Yes", {Virtual()}, {platform::kIdYes}, 0, "C:\\Setup\\", {kChooseFolderPrompt, kAbortQuestion}},
      {"cancel twice, then choose", {Cancel(), Cancel(), Choose("E:\\")},
       {platform::kIdNo, platform::kIdNo}, 1, "E:\\", {kChooseFolderPrompt, kAbortQuestion, kChooseFolderPrompt, kAbortQuestion, kChooseFolderPrompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatedWindows machine;
    sim::ScopedSimulation scope(machine);
    machine.AddDrive('D', 1u << 30);
    machine.AddDrive('E', 1u << 30);
    machine.browseAnswers = c.browse;
    machine.messageAnswers = c.answers;
    auto job = NoHostJob();
    EXPECT_EQ(job->ResolveTargetFolder(), c.result);
    EXPECT_EQ(job->TargetFolder().str(), c.target);
    EXPECT_EQ(machine.MessageTexts(), c.messages);
    for (size_t i = 0; i < machine.messages.size(); ++i) {
      EXPECT_EQ(machine.messages[i].type,
                machine.messages[i].text == kAbortQuestion ? platform::kMbYesNo : platform::kMbOk);
    }
    // Every browse pre-selects the same drive root.
    ASSERT_EQ(machine.browses.size(), c.browse.size());
    for (const sim::BrowseRecord& b : machine.browses) EXPECT_EQ(b.preselection, "C:\\");
    EXPECT_EQ(machine.unexpectedPrompts, 0);
    EXPECT_EQ(machine.LiveItemLists(), 0);
    EXPECT_EQ(machine.CallCount(sim::Call::RegOpenKeyEx), 0);
  }
}

TEST(FolderChoice, PreselectsTheDriveOfTheInstaller) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  machine.AddDrive('D', 1u << 30);
  machine.browseAnswers = {Choose("C:\\Games")};
  auto job = NoHostJob("\"D:\\Setup\\Disk1\\inst.exe\"");
  EXPECT_EQ(job->ResolveTargetFolder(), kGoOn);
  ASSERT_EQ(machine.browses.size(), 1u);
  EXPECT_EQ(machine.browses[0].preselection, "D:\\");
  EXPECT_EQ(job->TargetFolder().str(), "C:\\Games\\");
}

TEST(FolderBrowser, PathMustBeShorterThanTheCapacity) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  machine.AddDrive('D', 1u << 30);
  struct Case {
    size_t capacity;
    int result;
  } cases[] = {{8, 1}, {7, 2}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    machine.browseAnswers = {Choose("D:\\Data")};  // 7 bytes
    char destination[16];
    std::memset(destination, '#', sizeof destination);
    EXPECT_EQ(ShowFolderBrowser(nullptr, "C:\\", destination, c.capacity), c.result);
    if (c.result == 1) {
      EXPECT_STREQ(destination, "D:\\Data");
    } else {
      EXPECT_EQ(destination[0], '#');
    }
  }
  EXPECT_EQ(machine.LiveItemLists(), 0);
}

TEST(FolderBrowser, CallbackPreselectsOnlyOnInitialization) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  static const char kRoot[] = "C:\\";
  platform::Window browser = reinterpret_cast<platform::Window>(0x1234);
  intptr_t data = reinterpret_cast<intptr_t>(kRoot);
  EXPECT_EQ(FolderBrowserCallback(browser, 2, 0, data), 0);             // selection changed
  EXPECT_EQ(FolderBrowserCallback(browser, platform::kBffmInitialized, 0, 0), 0);  // no data
  EXPECT_TRUE(machine.sentMessages.empty());
  EXPECT_EQ(FolderBrowserCallback(browser, platform::kBffmInitialized, 0, data), 0);
  ASSERT_EQ(machine.sentMessages.size(), 1u);
  EXPECT_EQ(machine.sentMessages[0].window, browser);
  EXPECT_EQ(machine.sentMessages[0].message, platform::kBffmSetSelectionA);
  EXPECT_EQ(machine.sentMessages[0].wParam, 1u);
  EXPECT_EQ(machine.sentMessages[0].lParam, data);
}

}  // namespace
