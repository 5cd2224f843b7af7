#include "engine/run_journal.h"

#include <cstring>
#include <new>

#include "engine/cstring_text.h"
#include "engine/restart_deletion.h"
#include "package/crc32.h"
#include "lwc/little_endian.h"

using platform::Os;

namespace journal {

Record::Record(char kind) : bytes_("\1\1\1\1", 4) { bytes_ += kind; }

Record& Record::Text(const char* text) { return Bytes(text, static_cast<int>(std::strlen(text) + 1)); }

Record& Record::Word(uint32_t value) {
  uint8_t bytes[4];
  package::StoreLe32(bytes, value);
  return Bytes(reinterpret_cast<const char*>(bytes), 4);
}

Record& Record::Bytes(const char* data, int size) {
  bytes_ += CString(data, size);
  return *this;
}

const CString& Record::Finish() {
  bytes_ += '\0';
  const int length = bytes_.GetLength();
  package::StoreLe32(reinterpret_cast<uint8_t*>(bytes_.GetBufferSetLength(length)),
                     static_cast<uint32_t>(length - 4));
  return Word(package::Crc32(0, bytes_, static_cast<size_t>(length))).bytes_;
}

uint32_t WordOf(const char* body) {
  return package::LoadLe32(reinterpret_cast<const uint8_t*>(body));
}

const char* TextAt(const char* body, int index) {
  for (; index > 0; --index) body += std::strlen(body) + 1;
  return body;
}

bool Records::Read(CFile& file) {
  uint64_t length = 0;
  // A journal past this size is no run's.
  if (!file.GetLength(&length) || length > (64u << 20)) return false;
  size_ = static_cast<uint32_t>(length);
  // NULs after the bytes: a text looked up past a short record's end stays
  // inside the buffer (TextAt skips at most four texts).
  data_.reset(new (std::nothrow) char[size_ + 8]);
  starts_.reset(new (std::nothrow) uint32_t[size_ / 10 + 1]);
  uint32_t done = 0;
  if (data_ == nullptr || starts_ == nullptr || !file.Read(data_.get(), size_, &done) ||
      done != size_) {
    return false;
  }
  std::memset(&data_[size_], 0, 8);
  const char* data = data_.get();
  // Each record: its length word, the kind and the NUL, the check; its last
  // byte the NUL, so that every text in it ends inside it.
  while (size_ - end_ >= 10) {
    const uint32_t n = WordOf(data + end_);
    if (n < 2 || n > size_ - end_ - 8 || data[end_ + 3 + n] != '\0' ||
        package::Crc32(0, data + end_, n + 4) != WordOf(data + end_ + 4 + n)) {
      break;
    }
    starts_[count_++] = end_;
    end_ += n + 8;
  }
  return true;
}

uint32_t Records::BodySizeAt(uint32_t i) const { return WordOf(&data_[starts_[i]]) - 2; }

bool Records::Has(char kind) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (KindAt(i) == kind) return true;
  }
  return false;
}

}  // namespace journal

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

bool RunJournal::Begin(const char* folder, journal::Record& run) {
  if (!OpenJournal(file_, path_, folder, CFile::modeCreate)) return false;
  changedFolders_.RemoveAll();
  if (!Put(run)) {
    Remove();
    return false;
  }
  // The journal's own name first: every later step relies on finding it.
  FlushFolder(DriveAndFolderOf(path_));
  return true;
}

bool RunJournal::Open(const char* folder) { return OpenJournal(file_, path_, folder, 0); }

bool RunJournal::Put(journal::Record& record) {
  // Steps taken on their own, outside a run (as the tests take them), have
  // no journal to write to.
  if (path_.IsEmpty()) return true;
  const CString& bytes = record.Finish();
  // The names the recorded step is about to change: a folder made, a file
  // made, a host file renamed to its copy (both texts).
  const char kind = bytes[4];
  const char* body = bytes.c_str() + 5;
  if (kind == journal::kFolder || kind == journal::kFile || kind == journal::kSetAside) {
    NoteChangedName(body);
  }
  if (kind == journal::kSetAside) NoteChangedName(journal::TextAt(body, 1));
  return file_.Write(bytes, static_cast<uint32_t>(bytes.GetLength())) && file_.Flush();
}

void RunJournal::NoteChangedName(const char* path) {
  // A folder item's own name is in its parent.
  CString named(path);
  if (pathtext::EndsWithBackslash(named)) named = CString(path, named.GetLength() - 1);
  const CString folder = DriveAndFolderOf(named);
  for (POSITION pos = changedFolders_.GetHeadPosition(); pos != nullptr;) {
    if (pathtext::SamePath(changedFolders_.GetNext(pos), folder)) return;
  }
  changedFolders_.AddTail(folder);
}

void RunJournal::FlushChangedFolders() {
  for (POSITION pos = changedFolders_.GetHeadPosition(); pos != nullptr;) {
    FlushFolder(changedFolders_.GetNext(pos));
  }
}

bool FlushFolder(const char* folder) {
  const platform::Handle handle = Os().OpenFolderA(folder);
  if (handle == platform::kInvalidHandle) return false;
  const bool flushed = Os().FlushFileBuffers(handle);
  Os().CloseHandle(handle);
  return flushed;
}

bool RunJournal::Put(char kind, const char* text) {
  journal::Record record(kind);
  return Put(record.Text(text));
}

void RunJournal::Remove() {
  file_.Abort();
  if (path_.IsEmpty()) return;
  FlushChangedFolders();
  changedFolders_.RemoveAll();
  CStringList later;
  DeleteOrList(path_, later);
  ScheduleDeletionAtRestart(later);
  path_.Empty();
}

void DeleteOrList(const char* path, CStringList& later) {
  if (Os().DeleteFileA(path)) return;
  Os().SetFileAttributesA(path, platform::kAttrNormal);
  if (!Os().DeleteFileA(path)) later.AddTail(path);
}
