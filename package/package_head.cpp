#include "package/package_head.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "package/field_text.h"
#include "lwc/little_endian.h"

namespace package {

namespace {

// Where the package ends: at the file's end, or before a signature's
// certificate table and its padding.
HeadStatus FindPackageEnd(ByteSource& source, PackageHead* head) {
  if (!source.Length(&head->fileLength)) return HeadStatus::ReadError;
  head->packageEnd = head->fileLength;
  switch (FindCertificateTable(source, head->fileLength, &head->certificates)) {
    case TableStatus::Ok:
      break;
    case TableStatus::OutsideFile:
      return HeadStatus::CertificateTableOutsideFile;
    case TableStatus::NotAtEnd:
      return HeadStatus::CertificateTableNotAtEnd;
    case TableStatus::ReadError:
      return HeadStatus::ReadError;
  }
  const CertificateTable& table = head->certificates;
  if (table.Present()) head->packageEnd = table.offset - table.padding;
  return HeadStatus::Ok;
}

// The trailer: the package offset in the package's last four bytes.
HeadStatus ReadTrailer(ByteSource& source, PackageHead* head) {
  const uint64_t length = head->packageEnd;
  if (length < kTrailerSize) return HeadStatus::TooShort;
  uint8_t word[kTrailerSize];
  if (!source.ReadAt(length - kTrailerSize, word, kTrailerSize)) return HeadStatus::ReadError;
  head->packageOffset = LoadLe32(word);
  if (head->packageOffset < kMinPackageOffset) return HeadStatus::OffsetTooSmall;
  if (head->packageOffset > length) return HeadStatus::OffsetBeyondFile;
  return HeadStatus::Ok;
}

// The header and the entry count, which must lie inside the file.
HeadStatus ReadHeaderAndCount(ByteSource& source, PackageHead* head) {
  const uint64_t headerAt = head->packageOffset;
  if (headerAt + kPackageHeaderSize + kEntryCountSize > head->packageEnd)
    return HeadStatus::HeaderPastEnd;
  uint8_t word[kEntryCountSize];
  if (!source.ReadAt(headerAt, &head->header, kPackageHeaderSize) ||
      !source.ReadAt(headerAt + kPackageHeaderSize, word, kEntryCountSize)) {
    return HeadStatus::ReadError;
  }
  head->entryCount = LoadLe32(word);
  if (head->entryCount == 0) return HeadStatus::EntryCountZero;
  if (!HeaderTextsTerminated(head->header)) return HeadStatus::HeaderTextUnterminated;
  return HeadStatus::Ok;
}

// The entry table, which must lie inside the file; checked before anything
// is allocated, so a wild count costs nothing.
HeadStatus ReadEntryTable(ByteSource& source, PackageHead* head) {
  const uint64_t tableAt = uint64_t{head->packageOffset} + kPackageHeaderSize + kEntryCountSize;
  const uint64_t tableBytes = uint64_t{head->entryCount} * kEntrySize;
  if (tableAt + tableBytes > head->packageEnd) return HeadStatus::TablePastEnd;
  // One read takes the whole table; a larger one could not be held anyway.
  if (tableBytes > UINT32_MAX) return HeadStatus::OutOfMemory;
  std::unique_ptr<PackageEntry[]> table(new (std::nothrow) PackageEntry[head->entryCount]);
  if (!table) return HeadStatus::OutOfMemory;
  if (!source.ReadAt(tableAt, table.get(), static_cast<uint32_t>(tableBytes)))
    return HeadStatus::ReadError;
  for (uint32_t i = 0; i < head->entryCount; ++i) {
    if (!EntryPathTerminated(table[i])) return HeadStatus::EntryPathUnterminated;
  }
  head->entries = std::move(table);
  head->firstBlockOffset = tableAt + tableBytes;
  return HeadStatus::Ok;
}

}  // namespace

namespace {

// The header's text fields, in the order they are checked: a table walked by
// one loop takes less code than a call for each field.
struct TextField {
  uint16_t offset;
  uint16_t width;
};
#define PACKAGE_TEXT_FIELD(name) \
  { offsetof(PackageHeader, name), sizeof(PackageHeader::name) }
constexpr TextField kHeaderTexts[] = {
    PACKAGE_TEXT_FIELD(title),          PACKAGE_TEXT_FIELD(description),
    PACKAGE_TEXT_FIELD(programText),    PACKAGE_TEXT_FIELD(argumentText),
    PACKAGE_TEXT_FIELD(hostProductKey), PACKAGE_TEXT_FIELD(makerKey),
    PACKAGE_TEXT_FIELD(packageId),
};
#undef PACKAGE_TEXT_FIELD

}  // namespace

bool HeaderTextsTerminated(const PackageHeader& header) {
  const char* bytes = reinterpret_cast<const char*>(&header);
  for (const TextField& field : kHeaderTexts) {
    if (!FieldTerminated(bytes + field.offset, field.width)) return false;
  }
  return true;
}

bool EntryPathTerminated(const PackageEntry& entry) { return FieldTerminated(entry.relativePath); }

HeadStatus ReadPackageHead(ByteSource& source, PackageHead* head) {
  // Field by field: assigning a whole new PackageHead would build one on the
  // stack first and copy its 1.3 KiB over.
  head->fileLength = 0;
  head->packageEnd = 0;
  head->certificates = CertificateTable{};
  head->packageOffset = 0;
  std::memset(&head->header, 0, sizeof head->header);
  head->entryCount = 0;
  head->entries.reset();
  head->firstBlockOffset = 0;
  HeadStatus status = FindPackageEnd(source, head);
  if (status == HeadStatus::Ok) status = ReadTrailer(source, head);
  if (status == HeadStatus::Ok) status = ReadHeaderAndCount(source, head);
  if (status == HeadStatus::Ok) status = ReadEntryTable(source, head);
  if (status != HeadStatus::Ok) head->entries.reset();
  return status;
}

}  // namespace package
