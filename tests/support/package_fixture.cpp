#include "support/package_fixture.h"

namespace fixture {

void RegisterHost(sim::SimulatedWindows& machine, bool withUninstallString) {
  machine.AddRegKey(kUninstallKey);
  if (withUninstallString) machine.SetRegString(kUninstallKey, "UninstallString", kUninstallString);
  machine.AddRegKey(kMarkerKey);
}

std::vector<uint8_t> PutInstaller(sim::SimulatedWindows& machine, size_t stubSize,
                                  const package::HeaderTexts& texts,
                                  const std::vector<package::EntrySpec>& entries,
                                  const char* path) {
  std::vector<uint8_t> file = BuildPackage(MakeFakeStub(stubSize), texts, entries);
  if (!file.empty()) machine.AddFile(path, ToText(file));
  return file;
}

}  // namespace fixture
