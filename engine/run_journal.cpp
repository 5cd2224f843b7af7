#include "engine/run_journal.h"

#include "engine/cstring_text.h"
#include "engine/file_rights.h"
#include "engine/file_removal.h"
#include "engine/restart_deletion.h"
#include "package/crc32.h"
#include "text/path_text.h"

CString journal::PathFor(const char* folder) {
  CString path = CString(folder) + kName;
  if (path.GetLength() >= static_cast<int>(platform::kMaxPathBuffer)) {
    uint32_t crc = 0;
    for (const char* p = folder; *p != '\0';) {
      const size_t n = pathtext::CharLength(p);
      const char c = pathtext::FoldLetter(*p);
      crc = package::Crc32(crc, n == 1 ? &c : p, n);
      p += n;
    }
    path.Format("%s~SFXJ%010u.TMP", VolumeRootOf(folder).c_str(), crc);
  }
  return path;
}

namespace {

bool OpenJournal(CFile& file, CString& path, const char* folder, unsigned create,
                 const void* descriptor = nullptr) {
  path = journal::PathFor(folder);
  if (file.Open(path, create | CFile::modeReadWrite | CFile::shareExclusive, descriptor)) {
    return true;
  }
  path.Empty();
  return false;
}

}  // namespace

bool RunJournal::Begin(const char* folder, const journal::RunRecord& run) {
  kept_.Empty();
  // On Windows NT only Administrators, SYSTEM and the installer's user may
  // change it: the recovery trusts no other journal. Where the system
  // gives no rights, it is made as any file.
  JournalDescriptor rights;
  const JournalDescriptor::Result made = rights.Build();
  if (made == JournalDescriptor::kFailed ||
      !OpenJournal(file_, path_, folder, CFile::modeCreate,
                   made == JournalDescriptor::kReady ? rights.Get() : nullptr)) {
    return false;
  }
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
