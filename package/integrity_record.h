// The integrity record: the checksums of a package, between the end of its
// last data block and the trailer, where a reader of the head and the blocks
// never looks. A package without one is read exactly as before, and one
// with it is read unchanged by a reader that knows nothing of it.
//
//   [program][header][count][table][blocks][block CRC x count][footer][trailer]
//                                          \________ the record ________/
//
// Block CRC i is the CRC-32 of entry i's data block as stored (packed size
// bytes, 0 for an empty block). The footer, the record's last 32 bytes:
//
//   offset  field          what it holds
//        0  headCrc        CRC-32 of header, entry count and entry table, as
//                          they lie in the file (1248 + 276 x count bytes)
//        4  entryCount     the count the record was written for
//        8  packageOffset  the trailer's value it was written for
//       12  recordOffset   the file offset of the record's first byte: the
//                          end of the last block
//       16  recordLength   4 x entryCount + 32
//       20  recordCrc      CRC-32 of the record's bytes before this field
//       24  signature      "SFXCRC32" (8 bytes, no terminator)
//
// The header declares the record: its first reserved field (offset 1192,
// 4 bytes, which no reader of the format looks at) holds kIntegrityMark. A
// header without the mark has no record, whatever its last bytes hold, so
// a package of the older layout whose last block happens to end like a
// record is never taken for one.
//
// Under a header with the mark, a record is recognised when the footer
// ends right before the trailer and carries the signature, its length
// agrees with its count, it starts where its recordOffset says, and its own
// CRC holds; none of that depends on the rest of the head, so a damaged
// head cannot hide its record. A mark without such a record is no record
// (only the record was hit: the package is read as one without it). A
// recognised record must then agree with the head it describes (package
// offset, entry count, the end of the blocks, the head's CRC, which covers
// the mark too); if it does not, the head is damaged.
//
// Platform-free and free of the C++ library: the installer uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "package/byte_source.h"
#include "package/package_head.h"
#include "package/records.h"

namespace package {

constexpr char kIntegritySignature[8] = {'S', 'F', 'X', 'C', 'R', 'C', '3', '2'};
constexpr char kIntegrityMark[4] = {'C', 'R', 'C', '1'};
static_assert(sizeof(PackageHeader::reserved1) == sizeof kIntegrityMark);
static_assert(offsetof(PackageHeader, reserved1) == 1192);

// True when the header carries the record's mark.
bool HeaderDeclaresRecord(const PackageHeader& header);
// Puts the mark into the header (the writer, before the head is written).
void MarkHeaderForRecord(PackageHeader* header);

struct IntegrityFooter {
  uint32_t headCrc;
  uint32_t entryCount;
  uint32_t packageOffset;
  uint32_t recordOffset;
  uint32_t recordLength;
  uint32_t recordCrc;
  char signature[8];
};

static_assert(sizeof(IntegrityFooter) == 32, "IntegrityFooter is 32 bytes");
static_assert(offsetof(IntegrityFooter, headCrc) == 0);
static_assert(offsetof(IntegrityFooter, entryCount) == 4);
static_assert(offsetof(IntegrityFooter, packageOffset) == 8);
static_assert(offsetof(IntegrityFooter, recordOffset) == 12);
static_assert(offsetof(IntegrityFooter, recordLength) == 16);
static_assert(offsetof(IntegrityFooter, recordCrc) == 20);
static_assert(offsetof(IntegrityFooter, signature) == 24);

constexpr uint32_t kIntegrityFooterSize = sizeof(IntegrityFooter);
constexpr uint32_t kBlockCrcSize = 4;
// The bytes of the footer that its recordCrc covers (all before it).
constexpr uint32_t kFooterCrcCovered = offsetof(IntegrityFooter, recordCrc);

// The record's length for `entryCount` entries.
constexpr uint64_t IntegrityRecordLength(uint32_t entryCount) {
  return uint64_t{kBlockCrcSize} * entryCount + kIntegrityFooterSize;
}

// The file offset of the footer in a file of `fileLength` bytes; 0 when the
// file cannot hold a footer and a trailer.
constexpr uint64_t IntegrityFooterOffset(uint64_t fileLength) {
  return fileLength >= kIntegrityFooterSize + kTrailerSize
             ? fileLength - kTrailerSize - kIntegrityFooterSize
             : 0;
}

// The first step of recognition, from the footer's 32 bytes alone (read at
// IntegrityFooterOffset): the signature, the length against the count, and
// the record's place in a file of `fileLength` bytes. True with `footer`
// filled when they hold; the block CRCs (4 x entryCount bytes at
// recordOffset) are then read, and RecordChecksumHolds decides.
bool ParseIntegrityFooter(const uint8_t* bytes, uint64_t fileLength, IntegrityFooter* footer);

// The second step: the record's own CRC over the block CRCs as read from
// the file and the footer's covered bytes.
bool RecordChecksumHolds(const IntegrityFooter& footer, const uint8_t* footerBytes,
                         const uint8_t* blockCrcBytes);

// Block CRC `i` out of the block CRCs as they lie in the file.
uint32_t BlockCrcAt(const uint8_t* blockCrcBytes, uint32_t i);

// What the head says, for the agreement with a recognised record.
struct HeadFacts {
  uint32_t packageOffset = 0;
  uint32_t entryCount = 0;
  uint64_t blocksEnd = 0;  // first block offset + every packed size
  uint32_t headCrc = 0;    // HeadCrc of the head as read
};

// CRC-32 of the head: header, entry count and entry table as in the file.
uint32_t HeadCrc(const PackageHeader& header, uint32_t entryCount, const PackageEntry* table);

// The end of the blocks the table describes: first block offset + every
// packed size (64-bit, so no table can wrap it).
uint64_t BlocksEnd(uint64_t firstBlockOffset, const PackageEntry* table, uint32_t entryCount);

// Why a recognised record and the head disagree; None when they agree.
enum class HeadMismatch { None, PackageOffset, EntryCount, BlocksEnd, HeadCrc };
HeadMismatch CompareWithHead(const IntegrityFooter& footer, const HeadFacts& head);

// What the reading of a package's record found.
enum class RecordStatus {
  None,          // no record: the package is read as one of the older layout
  Valid,         // a record that agrees with the head
  HeadMismatch,  // a record the head does not agree with: the head is damaged
  ReadError,     // the file could not be read
  OutOfMemory,   // the block CRCs could not be held
};

struct IntegrityCheck {
  bool declared = false;  // the header carries the mark
  IntegrityFooter footer{};
  std::unique_ptr<uint32_t[]> blockCrcs;  // footer.entryCount CRCs, once recognised
  uint32_t headCrc = 0;                   // of the head as read, once recognised
  HeadMismatch mismatch = HeadMismatch::None;
};

// Reads the record of the file behind `source`, whose head ReadPackageHead
// has read (HeadStatus::Ok), and compares the two. Reads only the footer
// and the block CRCs (nothing under a header without the mark); `check`
// holds what was found. The installer and the tools both read it here.
RecordStatus ReadIntegrityRecord(ByteSource& source, const PackageHead& head,
                                 IntegrityCheck* check);

// Writes the record for `head` and its block CRCs into `out`, which holds
// IntegrityRecordLength(head.entryCount) bytes; head.blocksEnd is where the
// record will start.
void WriteIntegrityRecord(const HeadFacts& head, const uint32_t* blockCrcs, uint8_t* out);

}  // namespace package
