// The version resource (VS_VERSIONINFO) that Explorer's Properties and the
// UAC prompt show: the fixed part with the binary versions, one string
// table (UTF-16 texts) and the translation that names it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pe {

struct FourPartVersion {
  uint16_t part[4] = {0, 0, 0, 0};
  std::string Text() const;  // "1.2.3.4"
  uint32_t High() const { return uint32_t{part[0]} << 16 | part[1]; }
  uint32_t Low() const { return uint32_t{part[2]} << 16 | part[3]; }
};

// "1.2.3.4": four decimal numbers from 0 to 65535 joined by dots.
bool ParseFourPartVersion(const std::string& text, FourPartVersion* version);

// Japanese, and the string table's texts in Unicode (code page 1200).
constexpr uint16_t kVersionLanguage = 0x0411;
constexpr uint16_t kVersionCodePage = 1200;

struct VersionInfo {
  FourPartVersion fileVersion;
  FourPartVersion productVersion;
  uint32_t fileOs = 0x00000004;  // VOS__WINDOWS32: Windows 95 and NT alike
  uint32_t fileType = 1;         // VFT_APP
  uint16_t language = kVersionLanguage;
  uint16_t codePage = kVersionCodePage;
  std::vector<std::pair<std::string, std::u16string>> strings;  // key, text (in order)

  const std::u16string* Find(const std::string& key) const;
};

std::vector<uint8_t> BuildVersionResource(const VersionInfo& info);

// Reads what BuildVersionResource writes (one string table, the
// translation); false with `error` on a damaged or unexpected resource.
bool ParseVersionResource(const std::vector<uint8_t>& bytes, VersionInfo* info,
                          std::string* error);

}  // namespace pe
