// The stub's resources as each installer carries them: the stub's own
// (dialogs, strings, manifest, byte for byte), this package's version
// resource and, when the manifest names one, the packager's icon as icon
// group 128.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/icon_file.h"
#include "tools/pe/version_info.h"
#include "tools/sfxpack/manifest/manifest.h"

namespace sfxpack {

// The number of the icon group that the installer's windows and Explorer show.
constexpr uint16_t kInstallerIconGroup = 128;

// FileDescription the title's first line, ProductName the title on one
// line, CompanyName, LegalCopyright and both versions from [installer],
// OriginalFilename `outputName`.
pe::VersionInfo InstallerVersionInfo(const PackagePlan& plan, const std::string& outputName);

// `stub` with its resource section rewritten; false with `error` (a phrase
// about the stub: "is not a PE image") when its resources cannot be.
bool MakeInstallerStub(const std::vector<uint8_t>& stub, const PackagePlan& plan,
                       const std::string& outputName, std::vector<uint8_t>* out,
                       std::string* error);

// What an installer's program says of itself, as list shows it.
struct InstallerResources {
  bool hasVersion = false;
  pe::VersionInfo version;
  std::vector<pe::IconImage> icon;  // icon group 128's images, in the group's order
};

// Reads them from `program`, the installer's bytes before its package (the
// program and the 0 to 7 zero bytes that follow it); false with `error`
// when its resources cannot be read.
bool ReadInstallerResources(const std::vector<uint8_t>& program, InstallerResources* resources,
                            std::string* error);

}  // namespace sfxpack
