#include "package/certificate_table.h"

#include "package/integrity_record.h"
#include "lwc/little_endian.h"

namespace package {

namespace {

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kNewHeaderOffsetAt = 0x3C;
constexpr uint32_t kOptionalHeaderAt = 4 + 20;  // after "PE\0\0" and the file header
constexpr uint32_t kOptionalSizeAt = 4 + 16;     // the file header's SizeOfOptionalHeader
// In a PE32 optional header: the number of data directories, the security
// directory (the fifth) and its end.
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kDirectoryCountAt = 92;
constexpr uint32_t kSecurityDirectoryAt = 96 + 8 * kSecurityDirectory;
constexpr uint32_t kPeHeadSize = kOptionalHeaderAt + kSecurityDirectoryAt + 8;
// The trailer, the record's signature before it, and at most 7 bytes of
// padding after it.
constexpr uint32_t kMaxPadding = 7;
constexpr uint32_t kTailSize = sizeof kIntegritySignature + kTrailerSize + kMaxPadding;

uint32_t LoadLe16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// The zero bytes between the package's trailer and the table at `tableAt`.
bool FindPadding(ByteSource& source, uint32_t tableAt, uint32_t* padding) {
  *padding = 0;
  if (tableAt < kTailSize) return true;
  uint8_t tail[kTailSize];
  if (!source.ReadAt(tableAt - kTailSize, tail, kTailSize)) return false;
  for (uint32_t p = 0; p <= kMaxPadding; ++p) {
    if (p != 0 && tail[kTailSize - p] != 0) break;
    const uint8_t* signature = tail + kMaxPadding - p;
    uint32_t same = 0;
    while (same < sizeof kIntegritySignature &&
           signature[same] == static_cast<uint8_t>(kIntegritySignature[same])) {
      ++same;
    }
    if (same == sizeof kIntegritySignature) {
      *padding = p;
      break;
    }
  }
  return true;
}

}  // namespace

TableStatus FindCertificateTable(ByteSource& source, uint64_t fileLength, CertificateTable* table) {
  *table = CertificateTable{};
  // A security directory holds 32-bit offsets: no table can end a file of
  // 4 GiB or more, so such a file is read as unsigned.
  if (fileLength < kDosHeaderSize || fileLength > UINT32_MAX) return TableStatus::Ok;
  const uint32_t length = static_cast<uint32_t>(fileLength);
  uint8_t dos[kDosHeaderSize];
  if (!source.ReadAt(0, dos, kDosHeaderSize)) return TableStatus::ReadError;
  if (dos[0] != 'M' || dos[1] != 'Z') return TableStatus::Ok;
  const uint32_t peAt = LoadLe32(dos + kNewHeaderOffsetAt);
  if (peAt > length || length - peAt < kPeHeadSize) return TableStatus::Ok;
  uint8_t pe[kPeHeadSize];
  if (!source.ReadAt(peAt, pe, kPeHeadSize)) return TableStatus::ReadError;
  // "PE\0\0", a PE32 optional header that holds the security directory.
  const uint8_t* optional = pe + kOptionalHeaderAt;
  if (LoadLe32(pe) != 0x00004550u || LoadLe16(optional) != 0x10B ||
      LoadLe16(pe + kOptionalSizeAt) < kSecurityDirectoryAt + 8 ||
      LoadLe32(optional + kDirectoryCountAt) <= kSecurityDirectory) {
    return TableStatus::Ok;
  }
  const uint32_t tableAt = LoadLe32(optional + kSecurityDirectoryAt);
  const uint32_t tableSize = LoadLe32(optional + kSecurityDirectoryAt + 4);
  if (tableSize == 0) return TableStatus::Ok;
  if (tableAt > length || tableSize > length - tableAt) return TableStatus::OutsideFile;
  if (tableAt + tableSize != length) return TableStatus::NotAtEnd;
  table->offset = tableAt;
  table->size = tableSize;
  return FindPadding(source, tableAt, &table->padding) ? TableStatus::Ok : TableStatus::ReadError;
}

}  // namespace package
