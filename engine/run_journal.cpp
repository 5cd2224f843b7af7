#include "engine/run_journal.h"

#include "engine/cstring_text.h"
#include "engine/file_removal.h"
#include "engine/restart_deletion.h"

namespace {

// The journal lies in the target folder, or where its name would not fit
// there, in the root of its volume (as the set-aside copies do).
bool OpenJournal(CFile& file, CString& path, const char* folder, unsigned create) {
  path = CString(folder) + journal::kName;
  if (path.GetLength() >= static_cast<int>(platform::kMaxPathBuffer)) {
    path = VolumeRootOf(folder) + journal::kName;
  }
  if (file.Open(path, create | CFile::modeReadWrite | CFile::shareExclusive)) return true;
  path.Empty();
  return false;
}

}  // namespace

bool RunJournal::Begin(const char* folder, const journal::RunRecord& run) {
  kept_.Empty();
  if (!OpenJournal(file_, path_, folder, CFile::modeCreate)) return false;
  if (Put(run)) return true;
  Remove();
  return false;
}

bool RunJournal::Open(const char* folder) { return OpenJournal(file_, path_, folder, 0); }

bool RunJournal::Put(journal::Record& record) {
  const CString& bytes = record.Finish();
  lastStart_ = kept_.GetLength();
  kept_ += bytes;
  // Steps taken on their own, outside a run (as the tests take them), have
  // no journal file to write to.
  if (path_.IsEmpty()) return true;
  if (file_.Write(bytes, static_cast<uint32_t>(bytes.GetLength())) && file_.Flush()) return true;
  Withdraw();
  return false;
}

void RunJournal::Remove() {
  file_.Abort();
  if (path_.IsEmpty()) return;
  CStringList later;
  DeleteOrList(path_, later);
  ScheduleDeletionAtRestart(later);
  path_.Empty();
}
