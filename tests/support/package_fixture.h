// The simulated machine's side of the package fixtures, for the tests and
// benchmarks that run the installer on the simulated Windows: the host
// "Host" of the maker "Maker" and its registry keys, and the installer file
// (a fake stub with a package from the package builder) put where the
// installer runs. No test framework in here, so the benchmarks use it too;
// callers check the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/simulated_windows.h"
#include "support/package_builder.h"

namespace fixture {

inline constexpr char kInstallerPath[] = "C:\\Setup\\inst.exe";
inline constexpr char kUninstallKey[] =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Host";
inline constexpr char kMarkerKey[] = "HKCU\\Software\\Maker\\Host";
// The value of the host's uninstall entry: its uninstaller and its log.
inline constexpr char kUninstallString[] = "C:\\Host\\Uninst.exe*C:\\Host\\Install.log";

// Registers the host in `machine`'s registry: its uninstall entry (with
// kUninstallString unless `withUninstallString` is false) and the maker's
// key, without a marker.
void RegisterHost(sim::SimulatedWindows& machine, bool withUninstallString = true);

// Builds the installer (a fake stub of `stubSize` bytes, then the package)
// and puts it at `path`. Returns the file; empty, with nothing put, when the
// writer refuses the package.
std::vector<uint8_t> PutInstaller(sim::SimulatedWindows& machine, size_t stubSize,
                                  const package::HeaderTexts& texts,
                                  const std::vector<package::EntrySpec>& entries,
                                  const char* path = kInstallerPath);

}  // namespace fixture
