#include "support/package_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lwc/little_endian.h"

namespace fixture {

std::vector<uint8_t> ToBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string ToText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> MakeFakeStub(size_t size) {
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>(i * 7 + 1);
  if (size > 0) stub[0] = 'M';
  if (size > 1) stub[1] = 'Z';
  return stub;
}

std::vector<uint8_t> MakePeStub(size_t size) {
  std::vector<uint8_t> stub = MakeFakeStub(size);
  auto put16 = [&stub](size_t at, uint16_t v) {
    stub[at] = static_cast<uint8_t>(v);
    stub[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  package::StoreLe32(&stub[0x3C], 4);  // the PE header's offset
  package::StoreLe32(&stub[4], 0x00004550);  // "PE\0\0"
  put16(4 + 4, 0x14C);    // machine
  put16(4 + 22, 0x0102);  // characteristics: executable image, 32-bit machine
  put16(4 + 24, 0x10B);   // optional header magic: PE32
  put16(4 + 24 + 68, 2);  // subsystem: Windows GUI
  // An empty security directory (the fifth data directory): unsigned.
  for (size_t at = 4 + 24 + 96 + 4 * 8; at < 4 + 24 + 96 + 5 * 8 && at < size; ++at) stub[at] = 0;
  return stub;
}

package::HeaderTexts PackageTexts(const std::string& title, const std::string& description,
                                  const std::string& packageId,
                                  const std::string& hostProductKey,
                                  const std::string& makerKey) {
  package::HeaderTexts t;
  t.title = title;
  t.description = description;
  t.hostProductKey = hostProductKey;
  t.makerKey = makerKey;
  t.packageId = packageId;
  return t;
}

package::PackageHeader Header(const package::HeaderTexts& texts) {
  package::PackageHeader header;
  std::string field;
  if (!package::MakeHeader(texts, &header, &field)) {
    std::fprintf(stderr, "package builder: the %s does not fit its field\n", field.c_str());
    std::abort();
  }
  return header;
}

package::EntrySpec Entry(const std::string& path, std::vector<uint8_t> data,
                         package::Compression compression, uint32_t flags) {
  package::EntrySpec e;
  e.relativePath = path;
  e.data = std::move(data);
  e.compression = compression;
  e.flags = flags;
  return e;
}

package::BuiltEntry RawEntry(const std::string& path, std::vector<uint8_t> block,
                             uint32_t sizeField, uint32_t flags, uint32_t reserved) {
  package::BuiltEntry built;
  std::memset(&built.entry, 0, sizeof built.entry);
  std::memcpy(built.entry.relativePath, path.data(),
              path.size() < package::kRelativePathWidth ? path.size()
                                                         : package::kRelativePathWidth);
  built.entry.packedSize = static_cast<uint32_t>(block.size());
  built.entry.size = sizeField;
  built.entry.reserved = reserved;
  built.entry.flags = flags;
  built.block = std::move(block);
  return built;
}

package::BuiltEntry StoredEntry(const std::string& path, const std::string& data,
                                uint32_t flags) {
  return RawEntry(path, ToBytes(data), static_cast<uint32_t>(data.size()), flags);
}

package::BuiltEntry Built(const package::EntrySpec& spec) {
  package::BuiltEntry built;
  std::string error;
  if (!package::MakeEntry(spec, &built, &error)) {
    std::fprintf(stderr, "package builder: entry %s: %s\n", spec.relativePath.c_str(),
                 error.c_str());
    std::abort();
  }
  return built;
}

package::BuiltEntry WithSizeField(const package::EntrySpec& spec, uint32_t sizeField) {
  package::BuiltEntry built = Built(spec);
  built.entry.size = sizeField;
  return built;
}

std::vector<uint8_t> BuildPackage(const std::vector<uint8_t>& stub,
                                  const package::HeaderTexts& texts,
                                  const std::vector<package::EntrySpec>& specs,
                                  package::Record record) {
  package::PackageHeader header;
  if (!package::MakeHeader(texts, &header)) return {};
  std::vector<package::BuiltEntry> entries(specs.size());
  for (size_t i = 0; i < specs.size(); ++i)
    if (!package::MakeEntry(specs[i], &entries[i])) return {};
  return BuildPackage(stub, header, entries, record);
}

std::vector<uint8_t> BuildPackage(const std::vector<uint8_t>& stub,
                                  const package::PackageHeader& header,
                                  const std::vector<package::BuiltEntry>& entries,
                                  package::Record record) {
  std::vector<uint8_t> file;
  package::AssemblePackage(stub, header, entries, &file, nullptr, record);
  return file;
}

uint32_t GetTrailer(const std::vector<uint8_t>& file) {
  return package::LoadLe32(&file[file.size() - package::kTrailerSize]);
}

void SetTrailer(std::vector<uint8_t>* file, uint32_t packageOffset) {
  package::StoreLe32(&(*file)[file->size() - package::kTrailerSize], packageOffset);
}

void SetEntryCount(std::vector<uint8_t>* file, uint32_t count) {
  package::StoreLe32(&(*file)[size_t{GetTrailer(*file)} + package::kPackageHeaderSize], count);
}

std::vector<uint8_t> WithStubSize(const std::vector<uint8_t>& file, size_t stubSize) {
  const size_t offset = GetTrailer(file);
  std::vector<uint8_t> moved = MakeFakeStub(stubSize);
  moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
  SetTrailer(&moved, static_cast<uint32_t>(stubSize));
  return moved;
}

std::vector<uint8_t> MakeDamaged(const std::vector<uint8_t>& good, Damage damage) {
  std::vector<uint8_t> file = good;
  const uint32_t length = static_cast<uint32_t>(file.size());
  const uint32_t offset = GetTrailer(file);
  const size_t countAt = size_t{offset} + package::kPackageHeaderSize;
  switch (damage) {
    case Damage::OffsetIs100:
      SetTrailer(&file, 100);
      break;
    case Damage::OffsetBeyondFile:
      SetTrailer(&file, length + 1);
      break;
    case Damage::OffsetAtFileLength:
      SetTrailer(&file, length);
      break;
    case Damage::EntryCountZero:
      SetEntryCount(&file, 0);
      break;
    case Damage::TableRunsPastEnd: {
      // The smallest count whose table ends beyond the file's last byte.
      const uint32_t tableAt = static_cast<uint32_t>(countAt + package::kEntryCountSize);
      SetEntryCount(&file, (length - tableAt) / package::kEntrySize + 1);
      break;
    }
    case Damage::HeaderRunsPastEnd:
      // The header would start 16 bytes before the end; the stub is at
      // least 101 bytes, so the offset stays above 100 for any package.
      SetTrailer(&file, length - 16);
      break;
    case Damage::TitleUnterminated:
      std::memset(&file[size_t{offset} + offsetof(package::PackageHeader, title)], 'x',
                  package::kTitleWidth);
      break;
    case Damage::EntryPathUnterminated:
      std::memset(&file[countAt + package::kEntryCountSize +
                        offsetof(package::PackageEntry, relativePath)],
                  'x', package::kRelativePathWidth);
      break;
  }
  return file;
}

}  // namespace fixture
