#include "package/package_image.h"

#include <cstring>

#include "package/crc32.h"

namespace package {

namespace {

// Random access to the bytes of one file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool Length(uint64_t* length) = 0;
  // Reads exactly `size` bytes at `at`.
  virtual bool Read(uint64_t at, void* out, size_t size) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Length(uint64_t* length) override {
    *length = size_;
    return true;
  }
  bool Read(uint64_t at, void* out, size_t size) override {
    if (at > size_ || size > size_ - at) return false;
    if (size) std::memcpy(out, data_ + at, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class StreamSource : public ByteSource {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  bool Length(uint64_t* length) override {
    in_.clear();
    in_.seekg(0, std::ios::end);
    std::streamoff end = in_.tellg();
    if (!in_ || end < 0) return false;
    *length = static_cast<uint64_t>(end);
    return true;
  }
  bool Read(uint64_t at, void* out, size_t size) override {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at), std::ios::beg);
    if (!in_) return false;
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return in_.gcount() == static_cast<std::streamsize>(size);
  }

 private:
  std::istream& in_;
};

uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Finds the integrity record before the trailer and compares it with the
// head; a file without one (or with one that is not recognised) is left as
// it is. Only the footer and the block CRCs are read.
ImageStatus ReadRecord(ByteSource& source, PackageImage* image) {
  image->recordDeclared = HeaderDeclaresRecord(image->header);
  if (!image->recordDeclared) return ImageStatus::Ok;
  const uint64_t footerAt = IntegrityFooterOffset(image->fileLength);
  if (footerAt == 0) return ImageStatus::Ok;
  uint8_t footerBytes[kIntegrityFooterSize];
  if (!source.Read(footerAt, footerBytes, sizeof footerBytes)) return ImageStatus::ReadError;
  IntegrityFooter footer;
  if (!ParseIntegrityFooter(footerBytes, image->fileLength, &footer)) return ImageStatus::Ok;
  std::vector<uint8_t> crcBytes(size_t{kBlockCrcSize} * footer.entryCount);
  if (!source.Read(footer.recordOffset, crcBytes.data(), crcBytes.size()))
    return ImageStatus::ReadError;
  if (!RecordChecksumHolds(footer, footerBytes, crcBytes.data())) return ImageStatus::Ok;

  image->hasRecord = true;
  image->record = footer;
  image->blockCrcs.resize(footer.entryCount);
  for (uint32_t i = 0; i < footer.entryCount; ++i)
    image->blockCrcs[i] = BlockCrcAt(crcBytes.data(), i);
  image->headCrc = HeadCrc(image->header, image->entryCount, image->entries.data());
  HeadFacts head;
  head.packageOffset = image->packageOffset;
  head.entryCount = image->entryCount;
  head.blocksEnd = image->blocksEnd;
  head.headCrc = image->headCrc;
  image->headMismatch = CompareWithHead(footer, head);
  return ImageStatus::Ok;
}

ImageStatus ReadImage(ByteSource& source, PackageImage* image) {
  *image = PackageImage{};
  uint64_t length = 0;
  if (!source.Length(&length)) return ImageStatus::ReadError;
  image->fileLength = length;
  if (length < kTrailerSize) return ImageStatus::TooShort;

  uint8_t word[4];
  if (!source.Read(length - kTrailerSize, word, 4)) return ImageStatus::ReadError;
  const uint32_t offset = LoadU32(word);
  image->packageOffset = offset;
  if (offset < kMinPackageOffset) return ImageStatus::OffsetTooSmall;
  if (offset > length) return ImageStatus::OffsetBeyondFile;

  // The installer would read zeros past the end; these are refused here.
  if (uint64_t{offset} + kHeaderSize + kEntryCountSize > length)
    return ImageStatus::HeaderPastEnd;
  if (!source.Read(offset, &image->header, kHeaderSize)) return ImageStatus::ReadError;
  if (!source.Read(uint64_t{offset} + kHeaderSize, word, 4)) return ImageStatus::ReadError;
  const uint32_t count = LoadU32(word);
  image->entryCount = count;
  if (count == 0) return ImageStatus::EntryCountZero;

  const uint64_t tableAt = uint64_t{offset} + kHeaderSize + kEntryCountSize;
  const uint64_t tableSize = uint64_t{kEntrySize} * count;
  // Checked before anything is allocated, so a wild count costs nothing.
  if (tableAt + tableSize > length) return ImageStatus::TablePastEnd;
  image->entries.resize(count);
  if (!source.Read(tableAt, image->entries.data(), static_cast<size_t>(tableSize)))
    return ImageStatus::ReadError;

  image->firstBlockOffset = tableAt + tableSize;
  image->blockOffsets.resize(count);
  uint64_t at = image->firstBlockOffset;
  for (uint32_t i = 0; i < count; ++i) {
    image->blockOffsets[i] = at;
    at += image->entries[i].packedSize;
  }
  image->blocksEnd = at;
  return ReadRecord(source, image);
}

}  // namespace

const char* DescribeImageStatus(ImageStatus status) {
  switch (status) {
    case ImageStatus::Ok:
      return "ok";
    case ImageStatus::TooShort:
      return "the file is too short to hold a package trailer";
    case ImageStatus::OffsetTooSmall:
      return "the package offset in the trailer is 100 or less";
    case ImageStatus::OffsetBeyondFile:
      return "the package offset in the trailer lies beyond the end of the file";
    case ImageStatus::HeaderPastEnd:
      return "the package header runs past the end of the file";
    case ImageStatus::EntryCountZero:
      return "the package has no entries (entry count 0)";
    case ImageStatus::TablePastEnd:
      return "the entry table runs past the end of the file";
    case ImageStatus::ReadError:
      return "the file could not be read";
  }
  return "unknown status";
}

ImageStatus ReadPackageImage(const uint8_t* data, size_t size, PackageImage* image) {
  MemorySource source(data, size);
  return ReadImage(source, image);
}

ImageStatus ReadPackageImage(std::istream& in, PackageImage* image) {
  StreamSource source(in);
  return ReadImage(source, image);
}

bool ReadBlock(std::istream& in, const PackageImage& image, size_t i,
               std::vector<uint8_t>* block) {
  block->clear();
  if (i >= image.entries.size() || !image.BlockInFile(i)) return false;
  block->resize(image.entries[i].packedSize);
  StreamSource source(in);
  if (source.Read(image.blockOffsets[i], block->data(), block->size())) return true;
  block->clear();
  return false;
}

bool BlockCrcHolds(const PackageImage& image, size_t i, const std::vector<uint8_t>& block) {
  if (!image.hasRecord) return true;
  if (i >= image.blockCrcs.size()) return false;
  return Crc32(0, block.data(), block.size()) == image.blockCrcs[i];
}

const char* DescribeHeadMismatch(HeadMismatch mismatch) {
  switch (mismatch) {
    case HeadMismatch::None:
      return "the head matches the integrity record";
    case HeadMismatch::PackageOffset:
      return "the trailer's package offset is not the one the integrity record was written for";
    case HeadMismatch::EntryCount:
      return "the entry count is not the one the integrity record was written for";
    case HeadMismatch::BlocksEnd:
      return "the packed sizes in the entry table do not end the blocks where the integrity "
             "record starts";
    case HeadMismatch::HeadCrc:
      return "the head (header, entry count, entry table) does not match its CRC-32 in the "
             "integrity record";
  }
  return "unknown mismatch";
}

std::string FieldText(const char* field, size_t width, bool* terminated) {
  const void* nul = std::memchr(field, 0, width);
  if (terminated) *terminated = nul != nullptr;
  size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width;
  return std::string(field, length);
}

}  // namespace package
