// Fuzz target: the packager's readers of a stub's resource section, of a
// version resource and of an icon file, on arbitrary bytes (byte 0: the
// section's address in pages, the rest: the bytes for every reader). None may read
// outside its input or crash; what they accept must survive the writers:
//  - a resource section read back from its rewrite gives the same tree,
//    and the rewrite of that gives the same bytes;
//  - a version resource read back from its rewrite gives the same strings,
//    versions and translation;
//  - an accepted icon makes a group whose entries name its images.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pe/icon_file.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_info.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t rva = uint32_t{data[0]} << 12;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  std::string error;

  pe::ResourceTree tree;
  if (pe::ParseResourceSection(bytes, rva, &tree, &error)) {
    const std::vector<uint8_t> written = pe::BuildResourceSection(tree, rva);
    pe::ResourceTree back;
    Check(pe::ParseResourceSection(written, rva, &back, &error));
    Check(back == tree);
    Check(pe::BuildResourceSection(back, rva) == written);
  }

  pe::VersionInfo info;
  if (pe::ParseVersionResource(bytes, &info, &error)) {
    pe::VersionInfo back;
    Check(pe::ParseVersionResource(pe::BuildVersionResource(info), &back, &error));
    Check(back.strings == info.strings);
    Check(back.fileVersion.Text() == info.fileVersion.Text());
    Check(back.productVersion.Text() == info.productVersion.Text());
    Check(back.language == info.language && back.codePage == info.codePage);
  }

  std::vector<pe::IconImage> images;
  if (pe::ReadIconFile(bytes, &images, &error) && images.size() < 0x1000) {
    pe::CheckIconForEveryTarget(images, &error);
    pe::ResourceTree withIcon;
    pe::ReplaceIconGroup(&withIcon, 128, images, 0x0411);
    const pe::ResourceData* group = pe::FindResource(
        withIcon, pe::ResourceName::Id(pe::kTypeGroupIcon), pe::ResourceName::Id(128), 0x0411);
    Check(group != nullptr);
    std::vector<pe::GroupEntry> entries;
    Check(pe::ParseIconGroup(group->bytes, &entries));
    Check(entries.size() == images.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const pe::ResourceData* image = pe::FindResource(
          withIcon, pe::ResourceName::Id(pe::kTypeIcon), pe::ResourceName::Id(entries[i].id), 0x0411);
      Check(image != nullptr && image->bytes == images[i].bytes);
    }
  }

  pe::ReadImageResources(bytes, &tree, &error);
  return 0;
}
