#include "tools/pe/icon_file.h"

#include <set>

#include "tools/pe/bytes.h"

namespace pe {

namespace {

constexpr size_t kIconDirSize = 6;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER
const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Reads the image's own header: a PNG's IHDR, or a bitmap whose header,
// colour table and two masks fit its bytes.
bool ReadImage(IconImage* image, std::string* error) {
  const std::vector<uint8_t>& b = image->bytes;
  if (b.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, b.begin())) {
    if (b.size() < 33 || Be32(b, 12) != 0x49484452)  // "IHDR"
      return *error = "a PNG image without its header", false;
    image->png = true;
    image->width = Be32(b, 16);
    image->height = Be32(b, 20);
    image->bitCount = 32;
    return true;
  }
  if (b.size() < kBitmapHeaderSize || Le32(b, 0) < kBitmapHeaderSize)
    return *error = "an image that is neither a bitmap nor a PNG", false;
  const int32_t width = static_cast<int32_t>(Le32(b, 4));
  const int32_t height = static_cast<int32_t>(Le32(b, 8));
  const uint16_t planes = Le16(b, 12);
  const uint16_t bits = Le16(b, 14);
  const uint32_t compression = Le32(b, 16);
  if (width <= 0 || width > 256 || height <= 0 || height != 2 * width || planes != 1 ||
      compression != 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
    return *error = "a bitmap image with an unusual header (size, planes, compression or bit count)", false;
  uint64_t colours = bits <= 8 ? (Le32(b, 32) ? Le32(b, 32) : 1u << bits) : Le32(b, 32);
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t xorRow = (w * bits + 31) / 32 * 4, andRow = (w + 31) / 32 * 4;
  const uint64_t need = Le32(b, 0) + colours * 4 + (xorRow + andRow) * w;
  if (need > b.size()) return *error = "a bitmap image shorter than its header says", false;
  image->width = image->height = static_cast<uint32_t>(width);
  image->bitCount = bits;
  image->headerSize = Le32(b, 0);
  return true;
}

bool HasShowable(const std::vector<IconImage>& images, uint32_t size) {
  for (const IconImage& i : images)
    if (i.width == size && i.height == size && i.ShowsOnWindows95()) return true;
  return false;
}

}  // namespace

std::string IconImage::Describe() const {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (png) return size + " PNG";
  const std::string depth = size + " " + std::to_string(bitCount) + "-bit";
  // Windows 95 reads the plain 40-byte bitmap header only.
  return headerSize == 40 ? depth : depth + " (a " + std::to_string(headerSize) + "-byte header)";
}

bool ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                  std::string* error) {
  images->clear();
  if (file.size() < kIconDirSize || Le16(file, 0) != 0 || Le16(file, 2) != 1)
    return *error = "is not an icon file", false;
  const size_t count = Le16(file, 4);
  if (count == 0) return *error = "holds no image", false;
  if (file.size() < kIconDirSize + count * kFileEntrySize)
    return *error = "is cut short in its list of images", false;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = kIconDirSize + i * kFileEntrySize;
    const uint32_t size = Le32(file, e + 8), offset = Le32(file, e + 12);
    if (offset > file.size() || size > file.size() - offset || size == 0)
      return *error = "has image " + std::to_string(i + 1) + " outside the file", false;
    IconImage image;
    image.bytes.assign(file.begin() + offset, file.begin() + offset + size);
    std::string why;
    if (!ReadImage(&image, &why))
      return *error = "has image " + std::to_string(i + 1) + ": " + why, false;
    images->push_back(std::move(image));
  }
  return true;
}

bool CheckIconForEveryTarget(const std::vector<IconImage>& images, std::string* error) {
  for (const IconImage& i : images)
    if (i.png && (i.width != 256 || i.height != 256)) {
      *error = "has a PNG-compressed " + std::to_string(i.width) + "x" + std::to_string(i.height) +
               " image, which Windows 95 to XP cannot draw and may pick (XP's tiles and 98's "
               "large icons take 48x48); store every image below 256x256 as a bitmap (PNG only "
               "at 256x256)";
      return false;
    }
  // Both sizes are named when both are missing.
  std::string missing;
  for (uint32_t size : {32u, 16u})
    if (!HasShowable(images, size))
      missing += (missing.empty() ? "no " : " and no ") + std::to_string(size) + "x" +
                 std::to_string(size);
  if (missing.empty()) return true;
  std::string has;
  for (const IconImage& i : images) has += (has.empty() ? "" : ", ") + i.Describe();
  *error = "has " + missing + " bitmap of 1, 4 or 8 bits per pixel, which Windows 95 needs (it " +
           "has: " + has + ")";
  return false;
}

std::vector<std::string> MaskFromAlpha(std::vector<IconImage>* images) {
  std::vector<std::string> changed;
  for (IconImage& image : *images) {
    if (image.png || image.bitCount != 32 || image.headerSize < kBitmapHeaderSize) continue;
    std::vector<uint8_t>& b = image.bytes;
    const size_t w = image.width;
    const size_t xorRow = w * 4, andRow = (w + 31) / 32 * 4;
    // ReadImage has checked that the rows fit; a 32-bit image's colour
    // table is whatever the header counts.
    const size_t pixels = image.headerSize + size_t{Le32(b, 32)} * 4;
    const size_t mask = pixels + xorRow * w;
    bool empty = true, translucent = false;
    for (size_t i = 0; i < andRow * w && empty; ++i) empty = b[mask + i] == 0;
    for (size_t p = 0; p < w * w && !translucent; ++p) translucent = b[pixels + 4 * p + 3] < 128;
    // All alpha zero is an image drawn without alpha anyway: the empty mask
    // is meant.
    bool anyOpaque = false;
    for (size_t p = 0; p < w * w && !anyOpaque; ++p) anyOpaque = b[pixels + 4 * p + 3] != 0;
    if (!empty || !translucent || !anyOpaque) continue;
    for (size_t y = 0; y < w; ++y)
      for (size_t x = 0; x < w; ++x)
        if (b[pixels + y * xorRow + 4 * x + 3] < 128)
          b[mask + y * andRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    changed.push_back(image.Describe());
  }
  return changed;
}

void ReplaceIconGroup(ResourceTree* tree, uint16_t group, const std::vector<IconImage>& images,
                      uint16_t language) {
  NameMap& groups = (*tree)[ResourceName::Id(kTypeGroupIcon)];
  NameMap& icons = (*tree)[ResourceName::Id(kTypeIcon)];
  const auto old = groups.find(ResourceName::Id(group));
  if (old != groups.end()) {
    if (!old->second.empty()) language = old->second.begin()->first;
    for (const auto& [lang, data] : old->second) {
      std::vector<GroupEntry> entries;
      if (!ParseIconGroup(data.bytes, &entries)) continue;
      for (const GroupEntry& e : entries) icons.erase(ResourceName::Id(e.id));
    }
    groups.erase(old);
  }
  std::vector<uint8_t> dir;
  AppendLe16(dir, 0);
  AppendLe16(dir, 1);
  AppendLe16(dir, static_cast<uint16_t>(images.size()));
  uint16_t id = 1;
  for (const IconImage& image : images) {
    while (icons.count(ResourceName::Id(id))) ++id;
    icons[ResourceName::Id(id)][language] = ResourceData{image.bytes, 0};
    dir.push_back(static_cast<uint8_t>(image.width >= 256 ? 0 : image.width));
    dir.push_back(static_cast<uint8_t>(image.height >= 256 ? 0 : image.height));
    dir.push_back(static_cast<uint8_t>(image.bitCount < 8 ? 1u << image.bitCount : 0));
    dir.push_back(0);
    AppendLe16(dir, 1);
    AppendLe16(dir, image.bitCount);
    AppendLe32(dir, static_cast<uint32_t>(image.bytes.size()));
    AppendLe16(dir, id);
    ++id;
  }
  groups[ResourceName::Id(group)][language] = ResourceData{dir, 0};
}

bool ParseIconGroup(const std::vector<uint8_t>& group, std::vector<GroupEntry>* entries) {
  entries->clear();
  if (group.size() < kIconDirSize || Le16(group, 2) != 1) return false;
  const size_t count = Le16(group, 4);
  if (group.size() < kIconDirSize + count * kGroupEntrySize) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = kIconDirSize + i * kGroupEntrySize;
    GroupEntry entry;
    entry.width = group[e] ? group[e] : 256;
    entry.height = group[e + 1] ? group[e + 1] : 256;
    entry.bitCount = Le16(group, e + 6);
    entry.bytes = Le32(group, e + 8);
    entry.id = Le16(group, e + 12);
    entries->push_back(entry);
  }
  return true;
}

}  // namespace pe
