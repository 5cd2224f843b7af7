#include "package/package_head.h"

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

bool HeaderTextsTerminated(const PackageHeader& header) {
  return FieldTerminated(header.title) && FieldTerminated(header.description) &&
         FieldTerminated(header.programText) && FieldTerminated(header.argumentText) &&
         FieldTerminated(header.hostProductKey) && FieldTerminated(header.makerKey) &&
         FieldTerminated(header.packageId);
}

bool EntryPathTerminated(const PackageEntry& entry) { return FieldTerminated(entry.relativePath); }

HeadStatus ReadPackageHead(ByteSource& source, PackageHead* head) {
  *head = PackageHead{};
  HeadStatus status = FindPackageEnd(source, head);
  if (status == HeadStatus::Ok) status = ReadTrailer(source, head);
  if (status == HeadStatus::Ok) status = ReadHeaderAndCount(source, head);
  if (status == HeadStatus::Ok) status = ReadEntryTable(source, head);
  if (status != HeadStatus::Ok) head->entries.reset();
  return status;
}

}  // namespace package
