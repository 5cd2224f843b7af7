#include "package/integrity_record.h"

#include <cstring>
#include <new>
#include <utility>

#include "package/crc32.h"
#include "lwc/little_endian.h"

namespace package {

bool HeaderDeclaresRecord(const PackageHeader& header) {
  for (size_t i = 0; i < sizeof kIntegrityMark; ++i) {
    if (header.reserved1[i] != static_cast<uint8_t>(kIntegrityMark[i])) return false;
  }
  return true;
}

void MarkHeaderForRecord(PackageHeader* header) {
  for (size_t i = 0; i < sizeof kIntegrityMark; ++i) {
    header->reserved1[i] = static_cast<uint8_t>(kIntegrityMark[i]);
  }
}

bool ParseIntegrityFooter(const uint8_t* bytes, uint64_t fileLength, IntegrityFooter* footer) {
  if (fileLength < uint64_t{kIntegrityFooterSize} + kTrailerSize) return false;
  for (size_t i = 0; i < sizeof kIntegritySignature; ++i) {
    if (bytes[offsetof(IntegrityFooter, signature) + i] !=
        static_cast<uint8_t>(kIntegritySignature[i])) {
      return false;
    }
  }
  // The six numbers lie one after another from the footer's start, in the
  // order of the struct's fields: one loop reads them all.
  static_assert(offsetof(IntegrityFooter, recordCrc) == 5 * sizeof(uint32_t), "footer words");
  uint32_t words[6];
  for (size_t i = 0; i < 6; ++i) words[i] = LoadLe32(bytes + i * sizeof(uint32_t));
  IntegrityFooter f;
  std::memcpy(&f, words, sizeof words);
  for (size_t i = 0; i < sizeof f.signature; ++i) f.signature[i] = kIntegritySignature[i];

  if (f.recordLength != IntegrityRecordLength(f.entryCount)) return false;
  // The record ends where the trailer starts, and starts where it says.
  const uint64_t dataEnd = fileLength - kTrailerSize;
  if (f.recordLength > dataEnd) return false;
  if (uint64_t{f.recordOffset} + f.recordLength != dataEnd) return false;
  *footer = f;
  return true;
}

bool RecordChecksumHolds(const IntegrityFooter& footer, const uint8_t* footerBytes,
                         const uint8_t* blockCrcBytes) {
  uint32_t crc = Crc32(0, blockCrcBytes, size_t{kBlockCrcSize} * footer.entryCount);
  crc = Crc32(crc, footerBytes, kFooterCrcCovered);
  return crc == footer.recordCrc;
}

uint32_t BlockCrcAt(const uint8_t* blockCrcBytes, uint32_t i) {
  return LoadLe32(blockCrcBytes + size_t{kBlockCrcSize} * i);
}

uint32_t HeadCrc(const PackageHeader& header, uint32_t entryCount, const PackageEntry* table) {
  uint8_t count[4];
  StoreLe32(count, entryCount);
  uint32_t crc = Crc32(0, &header, sizeof header);
  crc = Crc32(crc, count, sizeof count);
  return Crc32(crc, table, size_t{kEntrySize} * entryCount);
}

uint64_t BlocksEnd(uint64_t firstBlockOffset, const PackageEntry* table, uint32_t entryCount) {
  uint64_t end = firstBlockOffset;
  for (uint32_t i = 0; i < entryCount; ++i) end += table[i].packedSize;
  return end;
}

HeadMismatch CompareWithHead(const IntegrityFooter& footer, const HeadFacts& head) {
  if (footer.packageOffset != head.packageOffset) return HeadMismatch::PackageOffset;
  if (footer.entryCount != head.entryCount) return HeadMismatch::EntryCount;
  if (footer.recordOffset != head.blocksEnd) return HeadMismatch::BlocksEnd;
  if (footer.headCrc != head.headCrc) return HeadMismatch::HeadCrc;
  return HeadMismatch::None;
}

RecordStatus ReadIntegrityRecord(ByteSource& source, const PackageHead& head,
                                 IntegrityCheck* check) {
  // Field by field: assigning a whole new IntegrityCheck would build one on
  // the stack first and copy it over.
  check->declared = false;
  check->footer = IntegrityFooter{};
  check->blockCrcs.reset();
  check->headCrc = 0;
  check->mismatch = HeadMismatch::None;
  check->declared = HeaderDeclaresRecord(head.header);
  if (!check->declared) return RecordStatus::None;
  const uint64_t footerAt = IntegrityFooterOffset(head.packageEnd);
  if (footerAt == 0) return RecordStatus::None;
  uint8_t footerBytes[kIntegrityFooterSize];
  if (!source.ReadAt(footerAt, footerBytes, kIntegrityFooterSize)) return RecordStatus::ReadError;
  IntegrityFooter footer;
  if (!ParseIntegrityFooter(footerBytes, head.packageEnd, &footer)) return RecordStatus::None;

  // The footer's length lies inside the file, so the file's own size
  // bounds these allocations.
  // The CRCs are read as the record's bytes into the memory that then holds
  // them as numbers, each turned in its own place.
  const uint32_t crcBytesSize = kBlockCrcSize * footer.entryCount;
  std::unique_ptr<uint32_t[]> crcs(new (std::nothrow) uint32_t[footer.entryCount + 1]);
  if (!crcs) return RecordStatus::OutOfMemory;
  uint8_t* const crcBytes = reinterpret_cast<uint8_t*>(crcs.get());
  if (!source.ReadAt(footer.recordOffset, crcBytes, crcBytesSize)) return RecordStatus::ReadError;
  if (!RecordChecksumHolds(footer, footerBytes, crcBytes)) return RecordStatus::None;
  for (uint32_t i = 0; i < footer.entryCount; ++i) crcs[i] = BlockCrcAt(crcBytes, i);
  check->footer = footer;
  check->blockCrcs = std::move(crcs);

  HeadFacts facts;
  facts.packageOffset = head.packageOffset;
  facts.entryCount = head.entryCount;
  facts.blocksEnd = BlocksEnd(head.firstBlockOffset, head.entries.get(), head.entryCount);
  facts.headCrc = HeadCrc(head.header, head.entryCount, head.entries.get());
  check->headCrc = facts.headCrc;
  check->mismatch = CompareWithHead(footer, facts);
  return check->mismatch == HeadMismatch::None ? RecordStatus::Valid : RecordStatus::HeadMismatch;
}

void WriteIntegrityRecord(const HeadFacts& head, const uint32_t* blockCrcs, uint8_t* out) {
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    StoreLe32(out + size_t{kBlockCrcSize} * i, blockCrcs[i]);
  }
  uint8_t* footer = out + size_t{kBlockCrcSize} * head.entryCount;
  const uint32_t length = static_cast<uint32_t>(IntegrityRecordLength(head.entryCount));
  StoreLe32(footer + offsetof(IntegrityFooter, headCrc), head.headCrc);
  StoreLe32(footer + offsetof(IntegrityFooter, entryCount), head.entryCount);
  StoreLe32(footer + offsetof(IntegrityFooter, packageOffset), head.packageOffset);
  StoreLe32(footer + offsetof(IntegrityFooter, recordOffset),
            static_cast<uint32_t>(head.blocksEnd));
  StoreLe32(footer + offsetof(IntegrityFooter, recordLength), length);
  uint32_t crc = Crc32(0, out, size_t{kBlockCrcSize} * head.entryCount);
  crc = Crc32(crc, footer, kFooterCrcCovered);
  StoreLe32(footer + offsetof(IntegrityFooter, recordCrc), crc);
  for (size_t i = 0; i < sizeof kIntegritySignature; ++i) {
    footer[offsetof(IntegrityFooter, signature) + i] =
        static_cast<uint8_t>(kIntegritySignature[i]);
  }
}

}  // namespace package
