#include "tools/sfxpack/packing/installer_resources.h"

#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"
#include "tools/sfxpack/text/text_cp932.h"

namespace sfxpack {

namespace {

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  Utf8ToUtf16(utf8, &out);  // the manifest's texts are valid UTF-8 (TOML)
  return out;
}

// The title's lines (CR LF between them) joined by one space, and its first.
std::string OneLine(const std::string& text, bool firstOnly) {
  std::string out, line;
  auto flush = [&] {
    if (!line.empty()) out += (out.empty() ? "" : " ") + line;
    line.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      flush();
      if (firstOnly && !out.empty()) return out;
    } else {
      line += c;
    }
  }
  flush();
  return out;
}

}  // namespace

pe::VersionInfo InstallerVersionInfo(const PackagePlan& plan, const std::string& outputName) {
  const InstallerSettings& s = plan.installer;
  const std::string title = Cp932ToUtf8(plan.texts.title);
  pe::VersionInfo info;
  info.fileVersion = info.productVersion = s.version;
  auto add = [&info](const char* key, const std::string& utf8) {
    info.strings.emplace_back(key, Utf16(utf8));
  };
  if (!s.company.empty()) add("CompanyName", s.company);
  add("FileDescription", OneLine(title, true));
  add("FileVersion", s.version.Text());
  if (!s.copyright.empty()) add("LegalCopyright", s.copyright);
  add("OriginalFilename", outputName);
  add("ProductName", OneLine(title, false));
  add("ProductVersion", s.version.Text());
  return info;
}

bool MakeInstallerStub(const std::vector<uint8_t>& stub, const PackagePlan& plan,
                       const std::string& outputName, std::vector<uint8_t>* out,
                       std::string* error) {
  pe::ResourceTree tree;
  if (!pe::ReadImageResources(stub, &tree, error)) return false;
  pe::NameMap& versions = tree[pe::ResourceName::Id(pe::kTypeVersion)];
  versions.clear();
  versions[pe::ResourceName::Id(1)][pe::kVersionLanguage] = {
      pe::BuildVersionResource(InstallerVersionInfo(plan, outputName)), 0};
  if (!plan.installer.iconImages.empty())
    pe::ReplaceIconGroup(&tree, kInstallerIconGroup, plan.installer.iconImages,
                         pe::kVersionLanguage);
  return pe::WriteImageResources(stub, tree, out, error);
}

namespace {

// The block of the first language of (type, name), or null.
const pe::ResourceData* FirstLanguage(const pe::ResourceTree& tree, uint16_t type,
                                      const pe::ResourceName* name) {
  const auto names = tree.find(pe::ResourceName::Id(type));
  if (names == tree.end() || names->second.empty()) return nullptr;
  const auto languages = name ? names->second.find(*name) : names->second.begin();
  if (languages == names->second.end() || languages->second.empty()) return nullptr;
  return &languages->second.begin()->second;
}

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

}  // namespace

bool ReadInstallerResources(const std::vector<uint8_t>& program, InstallerResources* resources,
                            std::string* error) {
  // The program ends where its last section does; the zero bytes that
  // make the installer's length a multiple of 8 follow it.
  pe::ResourceTree tree;
  std::vector<uint8_t> image = program;
  for (int padding = 0;; ++padding) {
    std::string attempt;
    if (pe::ReadImageResources(image, &tree, &attempt)) break;
    if (padding == 7 || image.empty() || image.back() != 0) {
      *error = attempt;
      return false;
    }
    image.pop_back();
  }
  *resources = InstallerResources{};
  if (const pe::ResourceData* version = FirstLanguage(tree, pe::kTypeVersion, nullptr)) {
    if (!pe::ParseVersionResource(version->bytes, &resources->version, error)) {
      *error = "has a version resource that cannot be read: " + *error;
      return false;
    }
    resources->hasVersion = true;
  }
  const pe::ResourceName group = pe::ResourceName::Id(kInstallerIconGroup);
  const pe::ResourceData* icons = FirstLanguage(tree, pe::kTypeGroupIcon, &group);
  std::vector<pe::GroupEntry> entries;
  if (icons && !pe::ParseIconGroup(icons->bytes, &entries)) {
    *error = "has an icon group that cannot be read";
    return false;
  }
  for (const pe::GroupEntry& entry : entries) {
    const pe::ResourceName id = pe::ResourceName::Id(entry.id);
    const pe::ResourceData* data = FirstLanguage(tree, pe::kTypeIcon, &id);
    if (!data) {
      *error = "has an icon group that names a missing image (icon " + std::to_string(entry.id) +
               ")";
      return false;
    }
    pe::IconImage image;
    image.width = entry.width;
    image.height = entry.height;
    image.bytes = data->bytes;
    const std::vector<uint8_t>& b = data->bytes;
    image.png = b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    if (!image.png && b.size() >= 16) {
      image.headerSize = Le(b, 0, 4);
      image.bitCount = static_cast<uint16_t>(Le(b, 14, 2));
    } else {
      image.bitCount = entry.bitCount;
    }
    resources->icon.push_back(image);
  }
  return true;
}

}  // namespace sfxpack
