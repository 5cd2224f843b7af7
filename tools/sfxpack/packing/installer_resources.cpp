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

}  // namespace sfxpack
