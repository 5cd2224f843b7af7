// A PE32 image's headers as the packager needs them: the sections, the
// resource section, and the fields that describe its size; and the image
// with that section replaced. The resource section must be the last one, in
// the file and in memory, so that growing it moves nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/resource_tree.h"

namespace pe {

struct Section {
  std::string name;
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  size_t headerOffset = 0;  // of its 40-byte header in the file
};

struct PeLayout {
  size_t optionalHeader = 0;  // file offset of the optional header
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  std::vector<Section> sections;
  size_t resourceSection = 0;  // index into sections
  size_t checksumOffset = 0;   // file offset of the header's CheckSum field
  uint32_t checksum = 0;
};

// False with `error` when `image` is not a PE32 image whose resources fill
// its last section, which ends where the file ends, without a certificate
// table.
bool ReadPeLayout(const std::vector<uint8_t>& image, PeLayout* layout, std::string* error);

bool ReadImageResources(const std::vector<uint8_t>& image, ResourceTree* tree,
                        std::string* error);

// `image` with its resource section rewritten from `tree`: the section's
// sizes, SizeOfImage, SizeOfInitializedData and the resource directory's
// size follow the new section. The checksum field keeps its old value, to
// be made anew over the whole file (PeChecksum) once the package follows.
bool WriteImageResources(const std::vector<uint8_t>& image, const ResourceTree& tree,
                         std::vector<uint8_t>* out, std::string* error);
// The same with the section's bytes as given (laid out for the section's
// address), whatever they hold.
bool WriteImageResourceSection(const std::vector<uint8_t>& image,
                               const std::vector<uint8_t>& section, std::vector<uint8_t>* out,
                               std::string* error);

// The image checksum of a file, as the loader's checksum routine computes
// it: 16-bit words summed with end-around carry, the CheckSum field itself
// taken as zero, plus the file's length. Fed in pieces of any size.
class PeChecksum {
 public:
  explicit PeChecksum(size_t checksumOffset) : skipAt_(checksumOffset) {}
  void Add(const uint8_t* data, size_t size);
  uint32_t Finish() const;

 private:
  size_t skipAt_;
  uint64_t position_ = 0;
  uint32_t sum_ = 0;
  int pendingLow_ = -1;  // the low byte of a word whose high byte is still to come
};

}  // namespace pe
