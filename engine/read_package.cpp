// ReadPackage: opens the installer's own file and reads the package's head
// (trailer, header, entry count, entry table) into the job, through the
// package layer's one reader of the head and its acceptance rules. The data
// blocks are left for the extraction run, which reads them from the open
// file.
#include <utility>

#include "engine/heap_bytes.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/integrity_record.h"
#include "package/package_head.h"
#include "text/path_clash.h"

namespace {

StepResult RefuseDamaged() {
  return StopWithMessage(kDamagedPackage);
}

// The installer's open file as the head reader's byte source. It moves the
// file's position only when a read does not start where the last one ended,
// so the head costs one seek for the trailer and one for the header.
class OpenFileSource final : public package::ByteSource {
 public:
  explicit OpenFileSource(CFile& file) : file_(file) {}

  bool Length(uint64_t* length) override { return file_.GetLength(length); }

  bool ReadAt(uint64_t offset, void* out, uint32_t size) override {
    if (!positioned_ || offset != position_) {
      positioned_ = false;
      if (offset > static_cast<uint64_t>(INT64_MAX) ||
          !file_.Seek(static_cast<int64_t>(offset), CFile::begin)) {
        return false;
      }
    }
    uint32_t done = 0;
    if (!file_.Read(out, size, &done) || done != size) {
      positioned_ = false;
      return false;
    }
    position_ = offset + size;
    positioned_ = true;
    return true;
  }

 private:
  CFile& file_;
  uint64_t position_ = 0;
  bool positioned_ = false;  // the file's position is known to be position_
};

// The relative path of an entry that writes a file; null for a skipped one.
const char* WrittenPath(const void* context, uint32_t index) {
  const package::PackageEntry& entry = static_cast<const package::PackageEntry*>(context)[index];
  return entry.IsSkipped() ? nullptr : entry.relativePath;
}

// Two entries that Windows takes for one file (their paths differ only as
// its names fold), or a file that another entry needs as a folder, cannot
// both be installed: the second would replace the first, or fail after the
// first was written. Such a package comes from no builder of ours and is
// refused as damaged before anything is written.
StepResult CheckEntryPaths(const package::PackageHead& head) {
  HeapBytes order(sizeof(uint32_t) * static_cast<size_t>(head.entryCount));
  if (order.get() == nullptr) {
    return StopWithMessage(kOutOfMemory);
  }
  uint32_t first = 0, second = 0;
  if (pathtext::FindPathClash(head.entryCount, WrittenPath, head.entries.get(),
                              reinterpret_cast<uint32_t*>(order.get()), &first, &second)) {
    return RefuseDamaged();
  }
  return kGoOn;
}

}  // namespace

StepResult InstallJob::ReadPackage() {
  // Read-only, and other openers may read and write the file meanwhile.
  // The file stays open whatever happens below, until Close.
  // The file is the one the system started: a command line that names it
  // without its extension, or with a blank in an unquoted path, does not
  // lead to it. The path cut from the command line stands in only where the
  // system names none.
  char modulePath[platform::kMaxPathBuffer];
  const uint32_t length = platform::Os().GetModuleFileNameA(modulePath, sizeof modulePath);
  const char* ownFile = length != 0 && length < sizeof modulePath ? modulePath : ownProgramPath;
  if (!packageFile.Open(ownFile, CFile::modeRead | CFile::shareDenyNone)) {
    return RefuseDamaged();
  }

  OpenFileSource source(packageFile);
  // Read aside: a refused head leaves the job's as it was.
  package::PackageHead read;
  if (package::ReadPackageHead(source, &read) != package::HeadStatus::Ok) return RefuseDamaged();

  // The integrity record, when the package has one, must agree with the
  // head; its block CRCs are kept for the run.
  package::IntegrityCheck check;
  const package::RecordStatus record = package::ReadIntegrityRecord(source, read, &check);
  if (record != package::RecordStatus::None && record != package::RecordStatus::Valid) {
    return RefuseDamaged();
  }
  if (record == package::RecordStatus::Valid) blockCrcs = std::move(check.blockCrcs);
  if (CheckEntryPaths(read) != kGoOn) return kStop;

  // The data blocks start right after the table, which lies inside the file.
  head = std::move(read);
  return kGoOn;
}
