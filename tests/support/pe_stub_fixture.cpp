#include "support/pe_stub_fixture.h"

#include "tools/pe/bytes.h"
#include "tools/pe/pe_image.h"

namespace test_support {

namespace {

using pe::AppendLe16;
using pe::AppendLe32;
using pe::PutLe16;
using pe::PutLe32;

constexpr uint16_t kJapanese = 0x0411;
constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
  return b;
}

// A bitmap icon image: header, colour table, colour and mask rows.
std::vector<uint8_t> BitmapImage(uint32_t size, uint16_t bits) {
  std::vector<uint8_t> b;
  AppendLe32(b, 40);
  AppendLe32(b, size);
  AppendLe32(b, size * 2);
  AppendLe16(b, 1);
  AppendLe16(b, bits);
  for (int i = 0; i < 6; ++i) AppendLe32(b, 0);
  const uint32_t colours = bits <= 8 ? 1u << bits : 0;
  const uint32_t xorRow = (size * bits + 31) / 32 * 4, andRow = (size + 31) / 32 * 4;
  const std::vector<uint8_t> rest = Pattern(colours * 4 + (xorRow + andRow) * size, static_cast<uint8_t>(size + bits));
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

std::vector<uint8_t> AlphaOnlyImage(uint32_t size) {
  std::vector<uint8_t> b = BitmapImage(size, 32);
  const size_t pixels = 40, mask = pixels + size_t{size} * size * 4;
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) b[pixels + (y * size + x) * 4 + 3] = x < size / 2 ? 0 : 255;
  std::fill(b.begin() + mask, b.end(), 0);
  return b;
}

std::vector<uint8_t> PngImage(uint32_t size) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(size >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(size >> shift));
  const uint8_t tail[] = {8, 6, 0, 0, 0, 1, 2, 3, 4};  // depth, RGBA, ..., a CRC's place
  b.insert(b.end(), tail, tail + sizeof tail);
  const std::vector<uint8_t> data = Pattern(64, 7);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

pe::ResourceTree StubLikeResources() {
  using pe::ResourceName;
  pe::ResourceTree tree;
  tree[ResourceName::Id(pe::kTypeDialog)][ResourceName::Id(102)][kJapanese] = {Pattern(301, 1), 0};
  tree[ResourceName::Id(pe::kTypeDialog)][ResourceName::Id(130)][kJapanese] = {Pattern(250, 2), 0};
  tree[ResourceName::Id(pe::kTypeString)][ResourceName::Id(9)][kJapanese] = {Pattern(42, 3), 0};
  const std::vector<uint8_t> big = BitmapImage(32, 4), small = BitmapImage(16, 4);
  tree[ResourceName::Id(pe::kTypeIcon)][ResourceName::Id(1)][kJapanese] = {big, 0};
  tree[ResourceName::Id(pe::kTypeIcon)][ResourceName::Id(2)][kJapanese] = {small, 0};
  std::vector<uint8_t> group = {0, 0, 1, 0, 2, 0};
  for (uint16_t id : {1, 2}) {
    const uint8_t size = id == 1 ? 32 : 16;
    group.insert(group.end(), {size, size, 16, 0});
    AppendLe16(group, 1);
    AppendLe16(group, 4);
    AppendLe32(group, static_cast<uint32_t>((id == 1 ? big : small).size()));
    AppendLe16(group, id);
  }
  tree[ResourceName::Id(pe::kTypeGroupIcon)][ResourceName::Id(128)][kJapanese] = {group, 0};
  const std::string manifest = "<?xml version=\"1.0\"?><assembly/>";
  tree[ResourceName::Id(pe::kTypeManifest)][ResourceName::Id(1)][kJapanese] = {
      std::vector<uint8_t>(manifest.begin(), manifest.end()), 0};
  return tree;
}

std::vector<uint8_t> MakeStubWithResources(const pe::ResourceTree& resources, size_t codeBytes) {
  const uint32_t codeRaw = pe::AlignUp(static_cast<uint32_t>(codeBytes), kFileAlignment);
  const uint32_t codeRva = kSectionAlignment;
  const uint32_t rsrcRva = codeRva + pe::AlignUp(codeRaw, kSectionAlignment);
  const std::vector<uint8_t> rsrc = pe::BuildResourceSection(resources, rsrcRva);
  const uint32_t rsrcRaw = pe::AlignUp(static_cast<uint32_t>(rsrc.size()), kFileAlignment);
  const uint32_t headers = kFileAlignment;

  std::vector<uint8_t> image(headers + codeRaw + rsrcRaw, 0);
  image[0] = 'M';
  image[1] = 'Z';
  PutLe32(image, 0x3C, 0x40);
  PutLe32(image, 0x40, 0x00004550);
  const size_t coff = 0x44, opt = coff + 20;
  PutLe16(image, coff, 0x14C);      // i386
  PutLe16(image, coff + 2, 2);      // sections
  PutLe16(image, coff + 16, 224);   // optional header size
  PutLe16(image, coff + 18, 0x10F);
  PutLe16(image, opt, 0x10B);
  PutLe32(image, opt + 4, codeRaw);                    // SizeOfCode
  PutLe32(image, opt + 8, rsrcRaw);                    // SizeOfInitializedData
  PutLe32(image, opt + 16, codeRva);                   // entry point
  PutLe32(image, opt + 20, codeRva);
  PutLe32(image, opt + 28, 0x400000);
  PutLe32(image, opt + 32, kSectionAlignment);
  PutLe32(image, opt + 36, kFileAlignment);
  PutLe16(image, opt + 40, 4);
  PutLe16(image, opt + 48, 4);
  PutLe32(image, opt + 56, rsrcRva + pe::AlignUp(static_cast<uint32_t>(rsrc.size()), kSectionAlignment));
  PutLe32(image, opt + 60, headers);
  PutLe16(image, opt + 68, 2);  // GUI
  PutLe32(image, opt + 92, 16);
  PutLe32(image, opt + 96 + 16, rsrcRva);
  PutLe32(image, opt + 96 + 20, static_cast<uint32_t>(rsrc.size()));
  const size_t sections = opt + 224;
  const struct {
    const char* name;
    uint32_t size, rva, raw, offset, flags;
  } table[] = {{".text", static_cast<uint32_t>(codeBytes), codeRva, codeRaw, headers, 0x60000020},
               {".rsrc", static_cast<uint32_t>(rsrc.size()), rsrcRva, rsrcRaw, headers + codeRaw,
                0x40000040}};
  for (size_t i = 0; i < 2; ++i) {
    const size_t h = sections + 40 * i;
    for (size_t k = 0; table[i].name[k]; ++k) image[h + k] = static_cast<uint8_t>(table[i].name[k]);
    PutLe32(image, h + 8, table[i].size);
    PutLe32(image, h + 12, table[i].rva);
    PutLe32(image, h + 16, table[i].raw);
    PutLe32(image, h + 20, table[i].offset);
    PutLe32(image, h + 36, table[i].flags);
  }
  const std::vector<uint8_t> code = Pattern(codeBytes, 0x55);
  std::copy(code.begin(), code.end(), image.begin() + headers);
  std::copy(rsrc.begin(), rsrc.end(), image.begin() + headers + codeRaw);
  pe::PeChecksum checksum(opt + 64);
  checksum.Add(image.data(), image.size());
  PutLe32(image, opt + 64, checksum.Finish());
  return image;
}

std::vector<uint8_t> MakeIconFile(const std::vector<IconSpec>& images) {
  std::vector<std::vector<uint8_t>> data;
  for (const IconSpec& s : images)
    data.push_back(s.png ? PngImage(s.size) : s.alphaOnly ? AlphaOnlyImage(s.size) : BitmapImage(s.size, s.bits));
  std::vector<uint8_t> file = {0, 0, 1, 0};
  AppendLe16(file, static_cast<uint16_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const uint8_t side = images[i].size >= 256 ? 0 : static_cast<uint8_t>(images[i].size);
    file.insert(file.end(), {side, side, 0, 0});
    AppendLe16(file, 1);
    AppendLe16(file, images[i].png ? 32 : images[i].bits);
    AppendLe32(file, static_cast<uint32_t>(data[i].size()));
    AppendLe32(file, offset);
    offset += static_cast<uint32_t>(data[i].size());
  }
  for (const std::vector<uint8_t>& d : data) file.insert(file.end(), d.begin(), d.end());
  return file;
}

std::vector<uint8_t> MakeFanOutResourceSection(uint32_t rva, uint32_t names, uint32_t languages,
                                               uint32_t dataBytes, bool oneNameDirectory) {
  constexpr uint32_t kSubdirectory = 0x80000000u;
  auto directory = [](std::vector<uint8_t>& b, uint32_t count) {
    b.resize(b.size() + 12, 0);
    AppendLe16(b, 0);
    AppendLe16(b, static_cast<uint16_t>(count));
  };
  const uint32_t typeDirectory = 16 + 8;
  const uint32_t firstNameDirectory = typeDirectory + 16 + 8 * names;
  const uint32_t nameDirectorySize = 16 + 8 * languages;
  const uint32_t nameDirectories = oneNameDirectory ? 1 : names;
  const uint32_t dataEntry = firstNameDirectory + nameDirectories * nameDirectorySize;
  const uint32_t data = pe::AlignUp(dataEntry + 16, 8);

  std::vector<uint8_t> b;
  directory(b, 1);
  AppendLe32(b, 10);  // RCDATA
  AppendLe32(b, typeDirectory | kSubdirectory);
  directory(b, names);
  for (uint32_t i = 0; i < names; ++i) {
    AppendLe32(b, i + 1);
    const uint32_t target = firstNameDirectory + (oneNameDirectory ? 0 : i * nameDirectorySize);
    AppendLe32(b, target | kSubdirectory);
  }
  for (uint32_t d = 0; d < nameDirectories; ++d) {
    directory(b, languages);
    for (uint32_t i = 0; i < languages; ++i) {
      AppendLe32(b, i + 1);
      AppendLe32(b, dataEntry);
    }
  }
  AppendLe32(b, rva + data);
  AppendLe32(b, dataBytes);
  AppendLe32(b, 0);
  AppendLe32(b, 0);
  b.resize(data, 0);
  const std::vector<uint8_t> bytes = Pattern(dataBytes, 7);
  b.insert(b.end(), bytes.begin(), bytes.end());
  return b;
}

}  // namespace test_support
