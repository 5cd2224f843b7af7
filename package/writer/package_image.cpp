#include "package/writer/package_image.h"

#include "package/crc32.h"

namespace package {

namespace {

// The bytes of a seekable stream.
class StreamSource final : public ByteSource {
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
  bool ReadAt(uint64_t at, void* out, uint32_t size) override {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(at), std::ios::beg);
    if (!in_) return false;
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return in_.gcount() == static_cast<std::streamsize>(size);
  }

 private:
  std::istream& in_;
};

ImageStatus ReadImage(ByteSource& source, PackageImage* image) {
  *image = PackageImage{};
  const HeadStatus status = ReadPackageHead(source, image);
  if (status != HeadStatus::Ok) return status;
  const PackageHead& head = *image;

  const uint32_t count = head.entryCount;
  image->blockOffsets.resize(count);
  uint64_t at = image->firstBlockOffset;
  for (uint32_t i = 0; i < count; ++i) {
    image->blockOffsets[i] = at;
    at += image->entries[i].packedSize;
  }
  image->blocksEnd = at;

  IntegrityCheck check;
  const RecordStatus record = ReadIntegrityRecord(source, head, &check);
  if (record == RecordStatus::ReadError) return HeadStatus::ReadError;
  if (record == RecordStatus::OutOfMemory) return HeadStatus::OutOfMemory;
  image->recordDeclared = check.declared;
  if (record != RecordStatus::None) {
    image->hasRecord = true;
    image->record = check.footer;
    image->blockCrcs.assign(check.blockCrcs.get(), check.blockCrcs.get() + check.footer.entryCount);
    image->headCrc = check.headCrc;
    image->headMismatch = check.mismatch;
  }
  return HeadStatus::Ok;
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
    case ImageStatus::OutOfMemory:
      return "the entry table does not fit in memory";
    case ImageStatus::HeaderTextUnterminated:
      return "a text of the package header fills its field without a terminator";
    case ImageStatus::EntryPathUnterminated:
      return "an entry's relative path fills its field without a terminator";
    case ImageStatus::CertificateTableOutsideFile:
      return "the security directory names a certificate table that lies outside the file";
    case ImageStatus::CertificateTableNotAtEnd:
      return "the certificate table the security directory names does not end at the end of "
             "the file";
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
  if (i >= image.entryCount || !image.BlockInFile(i)) return false;
  block->resize(image.entries[i].packedSize);
  StreamSource source(in);
  if (block->size() <= UINT32_MAX &&
      source.ReadAt(image.blockOffsets[i], block->data(), static_cast<uint32_t>(block->size()))) {
    return true;
  }
  block->clear();
  return false;
}

}  // namespace package

namespace package {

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

}  // namespace package
