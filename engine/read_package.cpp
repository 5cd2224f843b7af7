// ReadPackage: opens the installer's own file and reads the package's head
// (trailer, header, entry count, entry table) into the job. The data blocks
// are left for the extraction run, which reads them from the open file.
#include <memory>
#include <new>
#include <utility>

#include "engine/install_job.h"
#include "engine/show_message.h"

namespace {

const char kDamagedPackage[] = "この実行ファイルが壊れている可能性があります。";

int RefuseDamaged() {
  ShowMessage(kDamagedPackage, platform::kMbOk);
  return 0;
}

// Reads exactly `count` bytes; a read error or a short read is a failure.
bool ReadExactly(CFile& file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  return file.Read(buffer, count, &done) && done == count;
}

}  // namespace

int InstallJob::ReadPackage() {
  using package::kEntryCountSize;
  using package::kEntrySize;
  using package::kHeaderSize;
  using package::kTrailerSize;

  // Read-only, and other openers may read and write the file meanwhile.
  // The file stays open whatever happens below, until Close.
  if (!packageFile.Open(ownProgramPath, CFile::modeRead | CFile::shareDenyNone)) {
    return RefuseDamaged();
  }

  uint64_t length = 0;
  if (!packageFile.GetLength(&length) || length < kTrailerSize) return RefuseDamaged();

  // The trailer: the package offset, in the file's last four bytes.
  uint32_t packageOffset = 0;
  if (!packageFile.Seek(-static_cast<int64_t>(kTrailerSize), CFile::end) ||
      !ReadExactly(packageFile, &packageOffset, sizeof packageOffset)) {
    return RefuseDamaged();
  }
  if (packageOffset < package::kMinPackageOffset) return RefuseDamaged();
  if (packageOffset > length) return RefuseDamaged();

  // The header and the entry count must lie inside the file.
  uint64_t tableOffset = uint64_t{packageOffset} + kHeaderSize + kEntryCountSize;
  if (tableOffset > length) return RefuseDamaged();

  uint32_t count = 0;
  if (!packageFile.Seek(packageOffset, CFile::begin) ||
      !ReadExactly(packageFile, &header, kHeaderSize) ||
      !ReadExactly(packageFile, &count, sizeof count)) {
    return RefuseDamaged();
  }
  if (count == 0) return RefuseDamaged();

  // So must the whole entry table; this also bounds the allocation below
  // by the file's own size.
  uint64_t tableBytes = uint64_t{count} * kEntrySize;
  if (tableOffset + tableBytes > length || tableBytes > UINT32_MAX) return RefuseDamaged();

  // The job holds a count only together with its table.
  std::unique_ptr<package::PackageEntry[]> table(new (std::nothrow) package::PackageEntry[count]);
  if (!table) return RefuseDamaged();
  if (!ReadExactly(packageFile, table.get(), static_cast<uint32_t>(tableBytes))) {
    return RefuseDamaged();
  }
  entryTable = std::move(table);
  entryCount = count;

  // The data blocks start right after the table.
  uint64_t position = 0;
  if (!packageFile.GetPosition(&position)) return RefuseDamaged();
  firstBlockOffset = static_cast<uint32_t>(position);
  return 1;
}
