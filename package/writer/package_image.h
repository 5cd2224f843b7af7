// The package image: a whole installer file's package, held in memory or
// read through a std::istream, for the packager's list, verify and extract
// commands and the fuzz target. Its head is read by the installer's own
// reader (package/package_head.h), with the installer's acceptance rules;
// the image adds where every data block lies, and reads a block on demand.
// It does not decode them. It also reads the integrity record, when there
// is one, and compares it with the head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "package/field_text.h"
#include "package/integrity_record.h"
#include "package/package_head.h"
#include "package/records.h"

namespace package {

// The head reader's statuses.
using ImageStatus = HeadStatus;

// A one-line English description of a status.
const char* DescribeImageStatus(ImageStatus status);

// The head as the installer's reader gives it (the file's length, where the
// package ends and a signed file's certificate table, the package offset,
// the header, the entry count and table, the first block's offset), and
// what the image adds.
struct PackageImage : PackageHead {
  std::vector<uint64_t> blockOffsets;  // one per entry, back to back
  uint64_t blocksEnd = 0;              // first block offset + all packed sizes

  // The integrity record, when one is recognised: its footer, its block
  // CRCs, and how the head disagrees with it (None: the head is whole).
  bool recordDeclared = false;  // the header carries the record's mark
  bool hasRecord = false;
  IntegrityFooter record{};
  std::vector<uint32_t> blockCrcs;
  uint32_t headCrc = 0;  // of the head as read
  HeadMismatch headMismatch = HeadMismatch::None;

  // The end of the data area: the record, or the trailer, follows the last
  // block directly.
  uint64_t DataEnd() const {
    return hasRecord ? record.recordOffset : packageEnd - kTrailerSize;
  }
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

// True when entry `i`'s block, as read, has the CRC its record holds, or
// there is no record.
bool BlockCrcHolds(const PackageImage& image, size_t i, const std::vector<uint8_t>& block);

// A one-line English description of a head mismatch.
const char* DescribeHeadMismatch(HeadMismatch mismatch);

}  // namespace package
