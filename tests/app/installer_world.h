// The machine the installer's whole-run tests start from: the host
// installed at C:\Host\ and the installer at C:\Setup\, with a package of
// a program and a compressed data file.
#pragma once

#include <string>
#include <vector>

#include "package/package_writer.h"
#include "platform/sim/simulated_windows.h"

namespace app_test {

using Texts = std::vector<std::string>;

inline const char kOwnPath[] = "C:\\Setup\\inst.exe";
inline const char kCommandLine[] = "\"C:\\Setup\\inst.exe\" ";
inline const char kVersionText[] = "Windows95/98およびWindowsNT4.0以降にのみ対応しています。";
inline const char kDamaged[] = "この実行ファイルが壊れている可能性があります。";
inline const char kFinished[] = "解凍を終了しました。";
inline const char kFailed[] = "解凍に失敗しました。";
inline const char kCancelled[] = "解凍を中止しました。";
inline const char kDataFailed[] = "データの解凍に失敗しました。";
inline const char kNoSpace[] = "ディスクの空き容量が足りません。";
inline const char kRegistryError[] =
    "レジストリ情報を取得できませんでした。もう一度、対応アプリケーションを入れなおしてください。";

inline const char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Host";
inline const char kMarkerKey[] = "HKCU\\Software\\Maker\\Host";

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
  package::HeaderTexts t;
  t.title = "追加データ";
  t.description = "追加のマップです。";
  t.programText = "Run.exe";
  t.hostProductKey = "Host";
  t.makerKey = "Maker";
  t.packageId = "Pkg01";
  return t;
}

inline std::vector<package::EntrySpec> GoodEntries() {
  std::vector<package::EntrySpec> specs(2);
  specs[0].relativePath = "Run.exe";
  specs[0].data = {'M', 'Z', 1, 2, 3};
  specs[1].relativePath = "Data\\Map.dat";
  specs[1].data = std::vector<uint8_t>(300, 'm');
  specs[1].compression = package::Compression::Best;
  return specs;
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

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
    machine.AddFile("C:\\Host\\Uninst.exe", "MZ");
    machine.AddFile("C:\\Host\\Install.log", "C:\\Host\\Host.exe\r\n");
    machine.AddRegKey(kUninstallKey);
    if (hostRegistered) {
      machine.SetRegString(kUninstallKey, "UninstallString",
                           "C:\\Host\\Uninst.exe*C:\\Host\\Install.log");
    }
    machine.AddRegKey(kMarkerKey);
  }
  void PutInstaller(const std::vector<uint8_t>& file) { machine.AddFile(kOwnPath, Bytes(file)); }
  void PutInstaller(const std::vector<package::EntrySpec>& specs) {
    std::vector<uint8_t> file =
        package::BuildPackage(package::MakeFakeStub(4096), HostTexts(), specs);
    ASSERT_FALSE(file.empty());
    PutInstaller(file);
  }

  Machine machine;
  sim::ScopedSimulation scope;
};

// GoodEntries with a third entry whose block is neither stored nor an LWC
// block: it fails with the data message and the run is rolled back.
inline std::vector<package::EntrySpec> EntriesWithABadOne() {
  std::vector<package::EntrySpec> specs = GoodEntries();
  package::EntrySpec bad;
  bad.relativePath = "Data\\Bad.dat";
  bad.rawBlock = std::vector<uint8_t>{'n', 'o', 't', ' ', 'l', 'w', 'c'};
  bad.sizeOverride = 100;
  specs.push_back(bad);
  return specs;
}

}  // namespace app_test
