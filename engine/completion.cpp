// The end of a good run: the install marker in the registry, and the
// created files and folders appended to the host's uninstall log. Each step
// puts in the journal what it is about to change before it changes it; a
// failure is reported, and the run's undo (install_run.cpp) puts the marker
// and the log back as they were from those records.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/failure_report.h"
#include "engine/cstring_text.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "engine/uninstall_log.h"
#include "package/field_text.h"
#include "platform/file_attributes.h"

using platform::Os;

namespace {

// The marker's data: one fixed record, the same for every package. Only its
// presence is ever tested.
const uint8_t kMarkerData[4] = {1, 0, 0, 0};

CString PackageId(const package::PackageHeader& header) {
  return FieldString(header.packageId);
}

// The log during its update.
class LogUpdate {
 public:
  LogUpdate(const char* path, uint32_t attributes) : path_(path), attributes_(attributes) {}

  bool ClearReadOnly() {
    return platform::WriteAttributes(path_, attributes_ & ~platform::kAttrReadOnly);
  }
  bool Open() {
    return log_.Open(path_, CFile::modeReadWrite | CFile::shareDenyWrite);
  }
  bool ReadAll(std::unique_ptr<char[]>* data, size_t* size) {
    uint64_t length = 0;
    if (!log_.GetLength(&length) || length > UINT32_MAX) return false;
    oldLength_ = length;
    *size = static_cast<size_t>(length);
    if (length == 0) return true;
    data->reset(new (std::nothrow) char[*size]);
    if (*data == nullptr) return false;
    uint32_t done = 0;
    return log_.Read(data->get(), static_cast<uint32_t>(length), &done) && done == length;
  }
  // All new lines in one write.
  bool Append(const CString& text) {
    if (!log_.Seek(static_cast<int64_t>(oldLength_), CFile::begin)) return false;
    if (text.IsEmpty()) return true;
    return log_.Write(text.c_str(), static_cast<uint32_t>(text.GetLength()));
  }
  // The new lines reach the disk before the run can be complete.
  bool Close() { return log_.Flush() && log_.Close(); }
  uint64_t OldLength() const { return oldLength_; }
  bool SetReadOnly() {
    return platform::WriteAttributes(path_, attributes_ | platform::kAttrReadOnly);
  }

 private:
  const char* path_;
  uint32_t attributes_;
  CFile log_;
  uint64_t oldLength_ = 0;
};

}  // namespace

StepResult InstallJob::WriteInstallMarker() {
  if (!markerKey.IsHeld()) return kGoOn;
  CString name = PackageId(head.header);

  // What is there now (a reinstall) goes back if the run fails.
  uint32_t type = 0;
  uint32_t size = 0;
  long found = Os().RegQueryValueExA(markerKey.Get(), name, &type, nullptr, &size);
  CString previous;
  if (found == platform::kErrorSuccess && size != 0) {
    char* bytes = previous.GetBufferSetLength(static_cast<int>(size));
    found = Os().RegQueryValueExA(markerKey.Get(), name, &type,
                                  reinterpret_cast<uint8_t*>(bytes), &size);
    previous.GetBufferSetLength(static_cast<int>(size));
  }
  if (found != platform::kErrorSuccess && found != platform::kErrorFileNotFound) {
    return StopWithMessage(kRegistryFailed);
  }

  const journal::MarkerRecord record{found == platform::kErrorSuccess, type, previous,
                                     static_cast<uint32_t>(previous.GetLength())};
  if (!journal.Put(record)) {
    return StopWithMessage(kRegistryFailed);
  }
  const long set =
      Os().RegSetValueExA(markerKey.Get(), name, platform::kRegBinary, kMarkerData,
                          sizeof kMarkerData);
  if (set != platform::kErrorSuccess) {
    ReportFailure("RegSetValueEx", name, static_cast<uint32_t>(set));
    // Nothing was written: the record has nothing to undo.
    journal.Withdraw();
    return StopWithMessage(kRegistryFailed);
  }
  return kGoOn;
}

StepResult InstallJob::UpdateUninstallLog() {
  if (uninstallLogPath.IsEmpty()) return kGoOn;
  const char* path = uninstallLogPath;

  // A log that has gone during the run fails it without a message.
  uint32_t attributes = platform::ReadAttributes(path);
  if (attributes == platform::kInvalidAttributes) return kStop;

  LogUpdate log(path, attributes);
  auto fail = [&]() {
    return StopWithMessage(kLogFailed);
  };

  // The journal has the log's attributes before they change, and its length
  // before anything is appended.
  auto record = [&](uint32_t length) {
    return journal.Put(journal::LogRecord{attributes, length});
  };
  // The names the run made are on the disk before the log lists them.
  journal.FlushChangedFolders();
  if (!record(journal::kNoLength) || !log.ClearReadOnly()) return fail();
  if (!log.Open()) return fail();
  std::unique_ptr<char[]> data;
  size_t size = 0;
  if (!log.ReadAll(&data, &size) || !record(static_cast<uint32_t>(log.OldLength()))) {
    return fail();
  }
  std::vector<CString> lines = uninstall_log::SplitLines(data.get(), size);
  CString text = uninstall_log::TextToAppend(
      lines, createdItems, uninstall_log::LacksFinalLineEnd(data.get(), size));
  data.reset();
  if (!log.Append(text) || !log.Close() || !log.SetReadOnly()) return fail();
  // The attribute put back reaches the disk with the log's folder entry.
  FlushFolder(DriveAndFolderOf(path));
  return kGoOn;
}

StepResult InstallJob::CommitRun() {
  // Without a log, whose update flushed them before its first record, the
  // names the run made reach the disk here.
  if (uninstallLogPath.IsEmpty()) journal.FlushChangedFolders();
  journal::CommitRecord commit;
  if (markerKey.IsHeld()) {
    // The marker is on the disk before the run is complete; the record
    // carries it too, so that a start that completes the run writes it
    // again where the flush did not keep it (nothing else writes it after
    // the run).
    Os().RegFlushKey(markerKey.Get());
    commit = journal::CommitRecord{true, platform::kRegBinary,
                                   reinterpret_cast<const char*>(kMarkerData), sizeof kMarkerData};
  }
  if (journal.Put(commit)) return kGoOn;
  return StopWithMessage(kLogFailed);
}
