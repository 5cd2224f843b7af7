// The end of a good run: the install marker in the registry, and the
// created files and folders appended to the host's uninstall log. Either
// step failing undoes the whole run, the marker and the log included: the
// log ends up with its old bytes and attributes.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/cstring_text.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/restart_deletion.h"
#include "engine/show_message.h"
#include "engine/uninstall_log.h"
#include "package/field_text.h"
#include "platform/settable_attributes.h"

using platform::Os;
using platform::SettableAttributes;

namespace {

// The marker's data: one fixed record, the same for every package. Only its
// presence is ever tested.
const uint8_t kMarkerData[4] = {1, 0, 0, 0};

CString PackageId(const package::PackageHeader& header) {
  return FieldString(header.packageId);
}

// The record that makes the run stand, once the marker it wrote is on the
// disk: it carries the marker's new value, so that a start that completes
// the run writes the marker again where a power cut lost it (nothing else
// writes it after the run). Without a marker, its body is a NUL.
bool PutCommit(RunJournal& journal, platform::RegKey markerKey, bool markerWritten) {
  journal::Record commit(journal::kCommit);
  if (markerWritten) {
    Os().RegFlushKey(markerKey);
    commit.Bytes("\1", 1).Word(platform::kRegBinary)
        .Bytes(reinterpret_cast<const char*>(kMarkerData), sizeof kMarkerData);
  } else {
    commit.Text("");
  }
  return journal.Put(commit);
}

// The log during its update, and how to put it back as it was.
class LogUpdate {
 public:
  LogUpdate(const char* path, uint32_t attributes) : path_(path), attributes_(attributes) {}

  bool ClearReadOnly() {
    return Os().SetFileAttributesA(path_,
                                   SettableAttributes(attributes_ & ~platform::kAttrReadOnly));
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
    wrote_ = true;
    return log_.Write(text.c_str(), static_cast<uint32_t>(text.GetLength()));
  }
  // The new lines reach the disk before the run can stand.
  bool Close() { return log_.Flush() && log_.Close(); }
  uint64_t OldLength() const { return oldLength_; }
  bool SetReadOnly() {
    return Os().SetFileAttributesA(path_,
                                   SettableAttributes(attributes_ | platform::kAttrReadOnly));
  }

  // Cuts off whatever this update appended, then gives the log back its
  // attributes.
  void Revert() {
    if (wrote_) {
      if (!log_.IsOpen()) {
        ClearReadOnly();
        Open();
      }
      if (log_.IsOpen()) log_.SetLength(oldLength_);
    }
    log_.Abort();
    Os().SetFileAttributesA(path_, SettableAttributes(attributes_));
  }

 private:
  const char* path_;
  uint32_t attributes_;
  CFile log_;
  uint64_t oldLength_ = 0;
  bool wrote_ = false;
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
    ShowMessage(kRegistryFailed, platform::kMbOk);
    return kStop;
  }

  const bool hadValue = found == platform::kErrorSuccess;
  journal::Record record(journal::kMarker);
  record.Bytes(hadValue ? "\1" : "", 1).Word(type).Bytes(previous, previous.GetLength());
  if (!undo.journal.Put(record) ||
      Os().RegSetValueExA(markerKey.Get(), name, platform::kRegBinary, kMarkerData,
                          sizeof kMarkerData) != platform::kErrorSuccess) {
    ShowMessage(kRegistryFailed, platform::kMbOk);
    return kStop;
  }
  undo.markerWritten = true;
  undo.markerHadValue = hadValue;
  undo.markerType = type;
  undo.markerData = previous;
  return kGoOn;
}

void InstallJob::UndoInstallMarker() {
  if (!undo.markerWritten || !markerKey.IsHeld()) return;
  CString name = PackageId(head.header);
  if (undo.markerHadValue) {
    Os().RegSetValueExA(markerKey.Get(), name, undo.markerType,
                        reinterpret_cast<const uint8_t*>(undo.markerData.c_str()),
                        static_cast<uint32_t>(undo.markerData.GetLength()));
  } else {
    Os().RegDeleteValueA(markerKey.Get(), name);
  }
  // The old value is on the disk before the journal that could restore it goes.
  Os().RegFlushKey(markerKey.Get());
  undo.markerWritten = false;
}

void InstallJob::DiscardSetAsideCopies() {
  // A copy that cannot be deleted now (on Windows NT a program running from
  // the replaced file: renamed, but not deletable while it runs) is deleted
  // at the next restart rather than left behind unlisted. The run has
  // succeeded either way; a copy that cannot be scheduled either stays.
  CStringList undeletable;
  for (const ReplacedFile& replaced : undo.replacedFiles) {
    DeleteOrList(replaced.backup, undeletable);
  }
  undo.replacedFiles.clear();
  ScheduleDeletionAtRestart(undeletable);
  undo.journal.Remove();
}

StepResult InstallJob::UpdateUninstallLog() {
  // Once the journal says the run stands, a later start completes it.
  // The names the run made are on the disk before the log lists them.
  undo.journal.FlushChangedFolders();
  if (uninstallLogPath.IsEmpty()) {
    if (PutCommit(undo.journal, markerKey.Get(), undo.markerWritten)) return kGoOn;
    ShowMessage(kLogFailed, platform::kMbOk);
    RollBack();
    return kStop;
  }
  const char* path = uninstallLogPath;

  uint32_t attributes = Os().GetFileAttributesA(path);
  if (attributes == platform::kInvalidAttributes) {
    // The log has gone during the run.
    RollBack();
    return kStop;
  }

  LogUpdate log(path, attributes);
  auto fail = [&]() {
    ShowMessage(kLogFailed, platform::kMbOk);
    log.Revert();
    RollBack();
    return kStop;
  };

  // The journal has the log's attributes before they change, and its length
  // before anything is appended.
  auto record = [&](uint32_t length) {
    journal::Record record(journal::kLog);
    return undo.journal.Put(record.Word(attributes).Word(length));
  };
  undo.journal.NoteChangedName(path);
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
  if (!log.Append(text)) return fail();
  if (!log.Close()) return fail();
  // The attribute put back reaches the disk with the log's folder entry.
  if (!log.SetReadOnly()) return fail();
  FlushFolder(DriveAndFolderOf(path));
  if (!PutCommit(undo.journal, markerKey.Get(), undo.markerWritten)) return fail();
  return kGoOn;
}
