#include "package/package_image.h"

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
  PackageHead head;
  const HeadStatus status = ReadPackageHead(source, &head);
  image->fileLength = head.fileLength;
  image->packageOffset = head.packageOffset;
  image->header = head.header;
  image->entryCount = head.entryCount;
  if (status != HeadStatus::Ok) return status;

  const uint32_t count = head.entryCount;
  image->entries.assign(head.entries.get(), head.entries.get() + count);
  image->firstBlockOffset = head.firstBlockOffset;
  image->blockOffsets.resize(count);
  uint64_t at = image->firstBlockOffset;
  for (uint32_t i = 0; i < count; ++i) {
    image->blockOffsets[i] = at;
    at += image->entries[i].packedSize;
  }
  image->blocksEnd = at;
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
  if (block->size() <= UINT32_MAX &&
      source.ReadAt(image.blockOffsets[i], block->data(), static_cast<uint32_t>(block->size()))) {
    return true;
  }
  block->clear();
  return false;
}

}  // namespace package
