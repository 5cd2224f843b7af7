#include "kit/cfile.h"

#include "platform/settable_attributes.h"

using platform::Os;

bool CFile::Open(const char* path, unsigned flags) {
  Abort();
  uint32_t access = 0;
  switch (flags & 3) {
    case modeRead: access = platform::kGenericRead; break;
    case modeWrite: access = platform::kGenericWrite; break;
    default: access = platform::kGenericRead | platform::kGenericWrite; break;
  }
  uint32_t share = 0;
  switch (flags & 0x70) {
    case shareDenyWrite: share = platform::kFileShareRead; break;
    case shareDenyRead: share = platform::kFileShareWrite; break;
    case shareDenyNone: share = platform::kFileShareRead | platform::kFileShareWrite; break;
    default: share = 0; break;  // exclusive or compatibility mode
  }
  uint32_t disposition = platform::kOpenExisting;
  if (flags & modeCreate) {
    disposition = (flags & modeNoTruncate) ? platform::kOpenAlways : platform::kCreateAlways;
    if (flags & modeCreateNew) disposition = platform::kCreateNew;
  }
  char full[platform::kMaxPathBuffer];
  uint32_t n = Os().GetFullPathNameA(path, full, sizeof full);
  if (n == 0 || n >= sizeof full) return false;
  platform::Handle h = Os().CreateFileA(path, access, share, disposition);
  if (h == platform::kInvalidHandle) return false;
  handle_ = h;
  path_ = full;
  return true;
}

bool CFile::Read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (!IsOpen()) return false;
  return Os().ReadFile(handle_, buffer, count, done);
}

bool CFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) return false;
  uint32_t done = 0;
  return Os().WriteFile(handle_, buffer, count, &done) && done == count;
}

bool CFile::Seek(int64_t offset, SeekPosition from, uint64_t* newPosition) {
  if (!IsOpen()) return false;
  uint64_t pos = 0;
  if (!Os().SetFilePointer(handle_, offset, from, &pos)) return false;
  if (newPosition) *newPosition = pos;
  return true;
}

bool CFile::GetLength(uint64_t* length) const {
  return IsOpen() && Os().GetFileSize(handle_, length);
}

bool CFile::GetInformation(platform::FileInformation* information) const {
  return IsOpen() && Os().GetFileInformationByHandle(handle_, information);
}

bool CFile::SetLength(uint64_t length) {
  return Seek(static_cast<int64_t>(length), begin) && Os().SetEndOfFile(handle_);
}

bool CFile::Close() {
  if (!IsOpen()) return true;
  bool ok = Os().CloseHandle(handle_);
  handle_ = platform::kInvalidHandle;
  path_.Empty();
  return ok;
}

void CFile::Abort() { Close(); }

bool CFile::GetStatus(const char* path, CFileStatus& status) {
  uint32_t attributes = Os().GetFileAttributesA(path);
  if (attributes == platform::kInvalidAttributes) return false;
  status.m_attribute = static_cast<uint8_t>(attributes);
  return true;
}

bool CFile::SetStatus(const char* path, const CFileStatus& status) {
  return Os().SetFileAttributesA(path, platform::SettableAttributes(status.m_attribute));
}

bool CFile::Remove(const char* path) { return Os().DeleteFileA(path); }

bool CFileFind::FindFile(const char* name) { return Os().FindFile(name); }
