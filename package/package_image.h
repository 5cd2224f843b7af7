// The package image: a whole installer file's package, held in memory or
// read through a std::istream, for the packager's list, verify and extract
// commands and the fuzz target. Its head is read by the installer's own
// reader (package/package_head.h), with the installer's acceptance rules;
// the image adds where every data block lies, and reads a block on demand.
// It does not decode them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "package/field_text.h"
#include "package/package_head.h"
#include "package/records.h"

namespace package {

// The head reader's statuses.
using ImageStatus = HeadStatus;

// A one-line English description of a status.
const char* DescribeImageStatus(ImageStatus status);

struct PackageImage {
  uint64_t fileLength = 0;
  uint32_t packageOffset = 0;
  PackageHeader header{};
  uint32_t entryCount = 0;
  std::vector<PackageEntry> entries;
  uint64_t firstBlockOffset = 0;
  std::vector<uint64_t> blockOffsets;  // one per entry, back to back
  uint64_t blocksEnd = 0;              // first block offset + all packed sizes

  // The end of the data area: the trailer follows the last block directly.
  uint64_t DataEnd() const { return fileLength - kTrailerSize; }
  // True when entry `i`'s block lies wholly before the trailer.
  bool BlockInFile(size_t i) const {
    return blockOffsets[i] + entries[i].packedSize <= DataEnd();
  }
};

// Reads the package of a whole file in memory.
ImageStatus ReadPackageImage(const uint8_t* data, size_t size, PackageImage* image);
// Reads the package from a seekable stream; only the head of the file is
// read, not the data blocks.
ImageStatus ReadPackageImage(std::istream& in, PackageImage* image);

// Reads entry `i`'s data block. False when it does not lie in the file or
// the stream fails.
bool ReadBlock(std::istream& in, const PackageImage& image, size_t i,
               std::vector<uint8_t>* block);

}  // namespace package
