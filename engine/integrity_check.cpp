// The installer's use of the integrity record: at start-up the record is
// found and compared with the head (header, entry count, entry table) just
// read, and during the run each block is compared with its CRC before
// anything of it is written. Only the record's bytes are read at start-up,
// never the blocks.
#include <memory>
#include <new>
#include <utility>

#include "engine/show_message.h"
#include "engine/install_job.h"
#include "package/crc32.h"
#include "package/integrity_record.h"

namespace {

const char kDamagedPackage[] = "この実行ファイルが壊れている可能性があります。";

bool ReadAt(CFile& file, uint64_t at, void* buffer, uint32_t count) {
  uint32_t done = 0;
  return file.Seek(static_cast<int64_t>(at), CFile::begin) && file.Read(buffer, count, &done) &&
         done == count;
}

}  // namespace

int InstallJob::CheckIntegrityRecord(uint64_t length, uint32_t packageOffset) {
  using namespace package;
  blockCrcs.reset();
  // The job keeps no head that the record refuses.
  auto refuse = [this] {
    entryTable.reset();
    entryCount = 0;
    ShowMessage(kDamagedPackage, platform::kMbOk);
    return 0;
  };

  if (!HeaderDeclaresRecord(header)) return 1;
  const uint64_t footerAt = IntegrityFooterOffset(length);
  if (footerAt == 0) return 1;
  uint8_t footerBytes[kIntegrityFooterSize];
  if (!ReadAt(packageFile, footerAt, footerBytes, sizeof footerBytes)) return refuse();
  IntegrityFooter footer;
  if (!ParseIntegrityFooter(footerBytes, length, &footer)) return 1;

  // The footer's length lies inside the file, so the file's own size
  // bounds this allocation.
  const uint32_t crcBytesSize = kBlockCrcSize * footer.entryCount;
  std::unique_ptr<uint8_t[]> crcBytes(new (std::nothrow) uint8_t[crcBytesSize + 1]);
  if (!crcBytes) return refuse();
  if (!ReadAt(packageFile, footer.recordOffset, crcBytes.get(), crcBytesSize)) return refuse();
  if (!RecordChecksumHolds(footer, footerBytes, crcBytes.get())) return 1;

  HeadFacts head;
  head.packageOffset = packageOffset;
  head.entryCount = entryCount;
  head.blocksEnd = BlocksEnd(firstBlockOffset, entryTable.get(), entryCount);
  head.headCrc = HeadCrc(header, entryCount, entryTable.get());
  if (CompareWithHead(footer, head) != HeadMismatch::None) return refuse();

  std::unique_ptr<uint32_t[]> crcs(new (std::nothrow) uint32_t[entryCount]);
  if (!crcs) return refuse();
  for (uint32_t i = 0; i < entryCount; ++i) crcs[i] = BlockCrcAt(crcBytes.get(), i);
  blockCrcs = std::move(crcs);
  return 1;
}

bool InstallJob::BlockMatchesRecord(uint32_t index, const void* block, uint32_t size) const {
  if (blockCrcs == nullptr) return true;
  if (index >= entryCount) return false;
  return package::Crc32(0, block, size) == blockCrcs[index];
}
