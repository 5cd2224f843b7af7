// Fuzz target: the recovery at start-up on arbitrary journal bytes, over a
// host folder with links in it, on the simulated Windows.
//
// Input layout: byte 0 picks the tree's variants (bit 0: the journal is a
// link to a file outside the folder holding the bytes; bit 1: the log is a
// second name of a file outside; bit 2: the log is a link to one; bit 3:
// the volume root's copy ~SFX0001.TMP is a folder; bit 4: a copy outside
// is held open; bit 5: the journal lies under its second name,
// ~SFXKRNL.TMP, while another program holds a file under the first), byte 1 the Windows version (XP, NT 4.0, 98, 10); the rest
// is the journal.
//
// The tree: C:\Host with files, a folder, a copy, sub (a link to C:\Other),
// t.lnk (a link to C:\Other\t.txt), hard.dat (a second name of
// C:\Other\h.dat); files in C:\Other, C:\WINDOWS, the root and D:\. Links
// only where the system has them and reports them (NT 5 and later), second
// names on NT: on the others those are plain files and folders.
//
// After FinishInterruptedRun for C:\Host\ (host Host, log Install.log, the
// marker Software\Maker\Host, AddOn):
//  - nothing outside C:\Host changed, but that a plain copy of the run's in
//    the volume's root (C:\~SFXnnnn.TMP) may have gone back into it;
//  - nothing is scheduled for deletion at the restart outside C:\Host but a
//    plain copy in the root, nor inside it through the link;
//  - a file with a second name (hard.dat, a linked log) kept its bytes, or
//    only its name went;
//  - no handle is left open, no block allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/journal_recovery.h"
#include "platform/sim/simulated_windows.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "journal recovery fuzz: %s\n", what);
  std::abort();
}

#define CHECK(cond)           \
  do {                        \
    if (!(cond)) Fail(#cond); \
  } while (0)

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A copy's name in the root of C:, as the snapshot keys it.
bool IsRootCopyKey(const std::string& key) {
  if (key.size() != 15 || !StartsWith(key, "C:\\~SFX") || key.compare(11, 4, ".TMP") != 0) {
    return false;
  }
  for (int i = 7; i < 11; ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
  }
  return true;
}

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

const platform::OsVersion kVersions[] = {sim::versions::WinXp, sim::versions::Nt40,
                                         sim::versions::Win98, sim::versions::Win10};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t variants = data[0];
  const std::string journal(reinterpret_cast<const char*>(data) + 2, size - 2);

  sim::SimulatedWindows os;
  sim::ScopedSimulation scope(os);
  const platform::OsVersion& version = kVersions[data[1] % 4];
  os.SetVersion(version);
  // Links exist where the system reports them (NT 5 on); second names of a
  // file on NT's file system; neither on Windows 9x.
  const bool links = version.platformId == platform::kPlatformNt && version.major >= 5;
  const bool hardLinks = version.platformId == platform::kPlatformNt;
  os.AddDrive('D', 1u << 20);
  os.AddFolder("C:\\WINDOWS");
  os.AddRegKey(sim::kSessionManagerKey);
  os.AddRegKey("HKCU\\Software\\Maker\\Host");
  os.AddFile("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
  os.AddFile("C:\\Other\\victim.dll", "victim");
  os.AddFile("C:\\Other\\t.txt", "linked text");
  os.AddFile("C:\\Other\\h.dat", "hard-linked bytes");
  os.AddFile("C:\\Other\\~SFX0002.TMP", "not a copy of the run's");
  os.AddFolder("C:\\Other\\EmptyDir");
  os.AddFile("D:\\~SFX0001.TMP", "another volume's");
  if (variants & 0x08) {
    os.AddFile("C:\\~SFX0001.TMP\\inside.txt", "a planted folder");
  } else {
    os.AddFile("C:\\~SFX0001.TMP", "MZ host, set aside in the root");
  }
  os.AddFile("C:\\Host\\Host.exe", "MZ host");
  os.AddFile("C:\\Host\\Uninst.exe", "MZ uninstaller");
  os.AddFile("C:\\Host\\Data\\a.dat", "data");
  os.AddFolder("C:\\Host\\Data\\Empty");
  os.AddFile("C:\\Host\\~SFX0003.TMP", "a copy");
  if (links) {
    os.AddLink("C:\\Host\\sub", "C:\\Other", true);
    os.AddLink("C:\\Host\\t.lnk", "C:\\Other\\t.txt", false);
  } else {
    os.AddFile("C:\\Host\\sub\\victim.dll", "the host's own");
    os.AddFile("C:\\Host\\t.lnk", "a plain file");
  }
  if (hardLinks) {
    os.AddHardLink("C:\\Host\\hard.dat", "C:\\Other\\h.dat");
  } else {
    os.AddFile("C:\\Host\\hard.dat", "hard-linked bytes");
  }
  const char kLog[] = "C:\\Host\\Install.log";
  const std::string logBytes = "C:\\Host\\Host.exe\r\n";
  bool logLinked = false;
  if ((variants & 0x04) && links) {
    os.AddLink(kLog, "C:\\Other\\t.txt", false);
  } else {
    os.AddFile(kLog, logBytes, platform::kAttrReadOnly);
    if ((variants & 0x02) && hardLinks) {
      os.AddHardLink("C:\\Other\\log.txt", kLog);
      logLinked = true;
    }
  }
  // The journal under its first name, or under its second beside a file
  // another program holds under the first.
  const char* journalPath = "C:\\Host\\~SFXJRNL.TMP";
  if (variants & 0x20) {
    os.AddFile(journalPath, "held by another program");
    os.HoldOpen(journalPath);
    journalPath = "C:\\Host\\~SFXKRNL.TMP";
  }
  if ((variants & 0x01) && links) {
    os.AddFile("C:\\Other\\journal.bin", journal);
    os.AddLink(journalPath, "C:\\Other\\journal.bin", false);
  } else {
    os.AddFile(journalPath, journal);
  }
  if (variants & 0x10) os.HoldOpen("C:\\Other\\~SFX0002.TMP");
  const sim::Snapshot before = os.TakeSnapshot();

  FinishInterruptedRun("C:\\Host\\", "Host", kLog, "Software\\Maker\\Host", "AddOn");
  os.ReleaseHeld("C:\\Other\\~SFX0002.TMP");
  os.ReleaseHeld("C:\\Host\\~SFXJRNL.TMP");

  const sim::Snapshot after = os.TakeSnapshot();
  for (const auto& f : before.files) {
    if (StartsWith(f.first, "C:\\HOST\\")) continue;
    auto now = after.files.find(f.first);
    if (now == after.files.end()) {
      // Only a plain copy in the root goes, back into the host folder.
      CHECK(IsRootCopyKey(f.first) && !f.second.folder);
      continue;
    }
    if (!(now->second == f.second)) {
      std::fprintf(stderr, "changed outside the folder: %s\n", f.first.c_str());
      Fail("nothing outside the folder changes");
    }
  }
  for (const auto& f : after.files) {
    CHECK(StartsWith(f.first, "C:\\HOST\\") || before.files.count(f.first) != 0);
  }
  // Scheduled: files of the host folder, not through the link, or a plain
  // copy in the root.
  for (const std::string& path : os.ScheduledDeletions()) {
    const std::string key = Folded(path);
    auto was = before.files.find(key);
    CHECK((StartsWith(key, "C:\\HOST\\") && !StartsWith(key, "C:\\HOST\\SUB\\")) ||
          (IsRootCopyKey(key) && was != before.files.end() && !was->second.folder));
  }
  auto hard = after.files.find("C:\\HOST\\HARD.DAT");
  CHECK(!hardLinks || hard == after.files.end() || hard->second.data == "hard-linked bytes");
  if (logLinked) {
    auto log = after.files.find("C:\\HOST\\INSTALL.LOG");
    CHECK(log == after.files.end() || log->second.data == logBytes);
  }
  CHECK(os.OpenHandleCount() == 0);
  CHECK(os.OpenKeyCount() == 0);
  CHECK(os.LiveAllocations() == 0);
  return 0;
}
