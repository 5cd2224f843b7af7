// The machine the installer's whole-run tests start from: the host
// installed at C:\Host\ and the installer at C:\Setup\, with a package of
// a program and a compressed data file.
#pragma once

#include <string>
#include <vector>

#include "engine/message_texts.h"
#include "package/writer/package_writer.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"
#include "ui/extract_handler.h"

namespace app_test {

using Texts = std::vector<std::string>;

using fixture::kMarkerKey;
using fixture::kUninstallKey;

inline constexpr auto& kOwnPath = fixture::kInstallerPath;
inline const char kCommandLine[] = "\"C:\\Setup\\inst.exe\" ";

// Records how many files and keys were open when the program was started.
class Machine : public sim::SimulatedWindows {
 public:
  bool CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                      const char* currentFolder, platform::ProcessInfo* out) override {
    handlesAtLaunch = OpenHandleCount();
    keysAtLaunch = OpenKeyCount();
    return SimulatedWindows::CreateProcessA(application, commandLine, flags, currentFolder, out);
  }
  int handlesAtLaunch = -1;
  int keysAtLaunch = -1;
};

inline package::HeaderTexts HostTexts() {
  package::HeaderTexts t = fixture::PackageTexts("追加データ", "追加のマップです。", "Pkg01");
  t.programText = "Run.exe";
  return t;
}

inline std::vector<package::EntrySpec> GoodEntries() {
  std::vector<package::EntrySpec> specs;
  specs.push_back(fixture::Entry("Run.exe", {'M', 'Z', 1, 2, 3}));
  specs.push_back(
      fixture::Entry("Data\\Map.dat", std::vector<uint8_t>(300, 'm'), package::Compression::Best));
  return specs;
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return fixture::ToText(v); }

// A machine with the host installed at C:\Host\ (uninstall entry, log,
// the maker's key without a marker) and the installer at C:\Setup\.
struct World {
  // Without `hostRegistered` the uninstall entry lacks its
  // "UninstallString" value.
  explicit World(const platform::OsVersion& version = sim::versions::WinXp,
                 bool hostRegistered = true)
      : scope(machine) {
    machine.SetVersion(version);
    machine.SetCommandLine(kCommandLine);
    machine.SetModulePath(kOwnPath);
    machine.AddFile("C:\\Host\\Uninst.exe", "MZ");
    machine.AddFile("C:\\Host\\Install.log", "C:\\Host\\Host.exe\r\n");
    fixture::RegisterHost(machine, hostRegistered);
  }
  void PutInstaller(const std::vector<uint8_t>& file) { machine.AddFile(kOwnPath, Bytes(file)); }
  void PutInstaller(const std::vector<package::EntrySpec>& specs) {
    ASSERT_FALSE(fixture::PutInstaller(machine, 4096, HostTexts(), specs).empty());
  }

  Machine machine;
  sim::ScopedSimulation scope;
};

// The installer of GoodEntries with a third entry whose block is neither
// stored nor an LWC block: it fails with the data message and the run is
// rolled back.
inline std::vector<uint8_t> InstallerWithABadEntry() {
  std::vector<package::BuiltEntry> entries;
  for (const package::EntrySpec& spec : GoodEntries()) entries.push_back(fixture::Built(spec));
  entries.push_back(fixture::RawEntry("Data\\Bad.dat", fixture::ToBytes("not lwc"), 100));
  return fixture::BuildPackage(fixture::MakeFakeStub(4096), fixture::Header(HostTexts()), entries);
}

// The extraction without its progress dialog.
class NoWindows : public ExtractWindows {
 public:
  ProgressView* OpenProgress() override { return nullptr; }
  void CloseProgress() override {}
};

}  // namespace app_test
