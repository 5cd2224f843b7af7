#include "tools/pe/pe_image.h"

#include "tools/pe/bytes.h"

namespace pe {

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr size_t kSectionHeaderSize = 40;
constexpr int kResourceDirectory = 2;
constexpr int kSecurityDirectory = 4;

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

size_t DirectoryOffset(const PeLayout& l, int index) { return l.optionalHeader + 96 + 8 * index; }

}  // namespace

bool ReadPeLayout(const std::vector<uint8_t>& image, PeLayout* layout, std::string* error) {
  *layout = PeLayout{};
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z')
    return Fail(error, "is not a Windows program (no MZ header)");
  const uint32_t peAt = Le32(image, 0x3C);
  if (peAt > image.size() || image.size() - peAt < 24 + 96 ||
      Le32(image, peAt) != 0x00004550)
    return Fail(error, "is not a PE image (no PE header)");
  const size_t coff = peAt + 4;
  const size_t sectionCount = Le16(image, coff + 2);
  const size_t optionalSize = Le16(image, coff + 16);
  const size_t optional = coff + 20;
  if (Le16(image, optional) != kPe32Magic) return Fail(error, "is not a 32-bit (PE32) image");
  if (optionalSize < 96 + 8 * (kSecurityDirectory + 1) ||
      Le32(image, optional + 92) < kSecurityDirectory + 1)
    return Fail(error, "has no resource or security directory entries in its header");
  layout->optionalHeader = optional;
  layout->sectionAlignment = Le32(image, optional + 32);
  layout->fileAlignment = Le32(image, optional + 36);
  layout->checksumOffset = optional + 64;
  layout->checksum = Le32(image, optional + 64);
  const uint32_t fa = layout->fileAlignment, sa = layout->sectionAlignment;
  if (fa < 512 || (fa & (fa - 1)) || sa < fa || (sa & (sa - 1)))
    return Fail(error, "has an unusual file or section alignment");
  const size_t sections = optional + optionalSize;
  if (sections > image.size() || (image.size() - sections) / kSectionHeaderSize < sectionCount)
    return Fail(error, "has section headers past its end");
  for (size_t i = 0; i < sectionCount; ++i) {
    const size_t h = sections + i * kSectionHeaderSize;
    Section s;
    for (size_t k = 0; k < 8 && image[h + k]; ++k) s.name += static_cast<char>(image[h + k]);
    s.virtualSize = Le32(image, h + 8);
    s.virtualAddress = Le32(image, h + 12);
    s.rawSize = Le32(image, h + 16);
    s.rawOffset = Le32(image, h + 20);
    s.headerOffset = h;
    layout->sections.push_back(s);
  }
  if (Le32(image, DirectoryOffset(*layout, kSecurityDirectory) + 4) != 0)
    return Fail(error, "is signed (it has a certificate table); give the unsigned stub");
  const uint32_t resourceRva = Le32(image, DirectoryOffset(*layout, kResourceDirectory));
  if (resourceRva == 0 || layout->sections.empty()) return Fail(error, "has no resources");
  // The resources must start the last section, in memory and in the file,
  // and that section must end the file.
  size_t last = 0;
  for (size_t i = 0; i < layout->sections.size(); ++i)
    if (layout->sections[i].virtualAddress > layout->sections[last].virtualAddress) last = i;
  const Section& r = layout->sections[last];
  if (r.virtualAddress != resourceRva)
    return Fail(error, "does not have its resources in a last section of their own");
  for (const Section& s : layout->sections)
    if (&s != &r && s.rawSize && s.rawOffset >= r.rawOffset)
      return Fail(error, "has a section after its resource section in the file");
  if (r.rawOffset % fa || uint64_t{r.rawOffset} + r.rawSize != image.size())
    return Fail(error, "has bytes after its resource section (a package, symbols or a signature)");
  if (r.virtualSize > r.rawSize) return Fail(error, "has a resource section not all in the file");
  layout->resourceSection = last;
  return true;
}

bool ReadImageResources(const std::vector<uint8_t>& image, ResourceTree* tree,
                        std::string* error) {
  PeLayout layout;
  if (!ReadPeLayout(image, &layout, error)) return false;
  const Section& r = layout.sections[layout.resourceSection];
  const std::vector<uint8_t> section(image.begin() + r.rawOffset,
                                     image.begin() + r.rawOffset + r.virtualSize);
  if (!ParseResourceSection(section, r.virtualAddress, tree, error)) {
    *error = "has damaged resources: " + *error;
    return false;
  }
  return true;
}

bool WriteImageResources(const std::vector<uint8_t>& image, const ResourceTree& tree,
                         std::vector<uint8_t>* out, std::string* error) {
  PeLayout layout;
  if (!ReadPeLayout(image, &layout, error)) return false;
  const Section& r = layout.sections[layout.resourceSection];
  return WriteImageResourceSection(image, BuildResourceSection(tree, r.virtualAddress), out, error);
}

bool WriteImageResourceSection(const std::vector<uint8_t>& image,
                               const std::vector<uint8_t>& section, std::vector<uint8_t>* out,
                               std::string* error) {
  PeLayout layout;
  if (!ReadPeLayout(image, &layout, error)) return false;
  const Section& r = layout.sections[layout.resourceSection];
  const uint32_t size = static_cast<uint32_t>(section.size());
  const uint32_t rawSize = AlignUp(size, layout.fileAlignment);

  *out = std::vector<uint8_t>(image.begin(), image.begin() + r.rawOffset);
  out->insert(out->end(), section.begin(), section.end());
  out->resize(r.rawOffset + size_t{rawSize}, 0);
  PutLe32(*out, r.headerOffset + 8, size);
  PutLe32(*out, r.headerOffset + 16, rawSize);
  const size_t optional = layout.optionalHeader;
  PutLe32(*out, optional + 8, Le32(image, optional + 8) - r.rawSize + rawSize);
  PutLe32(*out, optional + 56, AlignUp(r.virtualAddress + size, layout.sectionAlignment));
  PutLe32(*out, DirectoryOffset(layout, kResourceDirectory) + 4, size);
  return true;
}

void PeChecksum::Add(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i, ++position_) {
    // The checksum field's four bytes count as zero.
    const uint8_t b = position_ >= skipAt_ && position_ < skipAt_ + 4 ? 0 : data[i];
    if (pendingLow_ < 0) {
      pendingLow_ = b;
      continue;
    }
    sum_ += static_cast<uint32_t>(pendingLow_ | b << 8);
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    pendingLow_ = -1;
  }
}

uint32_t PeChecksum::Finish() const {
  uint32_t sum = sum_;
  if (pendingLow_ >= 0) {  // an odd length: the last byte is a word of its own
    sum += static_cast<uint32_t>(pendingLow_);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<uint32_t>(position_);
}

}  // namespace pe
