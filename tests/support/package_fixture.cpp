#include "support/package_fixture.h"

#include <utility>

namespace fixture {

std::vector<uint8_t> ToBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string ToText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

package::HeaderTexts PackageTexts(const std::string& title, const std::string& description,
                                  const std::string& packageId,
                                  const std::string& hostProductKey,
                                  const std::string& makerKey) {
  package::HeaderTexts t;
  t.title = title;
  t.description = description;
  t.hostProductKey = hostProductKey;
  t.makerKey = makerKey;
  t.packageId = packageId;
  return t;
}

package::EntrySpec Entry(const std::string& path, std::vector<uint8_t> data,
                         package::Compression compression, uint32_t flags) {
  package::EntrySpec e;
  e.relativePath = path;
  e.data = std::move(data);
  e.compression = compression;
  e.flags = flags;
  return e;
}

void RegisterHost(sim::SimulatedWindows& machine, bool withUninstallString) {
  machine.AddRegKey(kUninstallKey);
  if (withUninstallString) machine.SetRegString(kUninstallKey, "UninstallString", kUninstallString);
  machine.AddRegKey(kMarkerKey);
}

std::vector<uint8_t> PutInstaller(sim::SimulatedWindows& machine, size_t stubSize,
                                  const package::HeaderTexts& texts,
                                  const std::vector<package::EntrySpec>& entries,
                                  const char* path) {
  std::vector<uint8_t> file = package::BuildPackage(package::MakeFakeStub(stubSize), texts, entries);
  if (!file.empty()) machine.AddFile(path, ToText(file));
  return file;
}

}  // namespace fixture
