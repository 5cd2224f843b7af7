#include "kit/cfile.h"

#include "platform/file_attributes.h"
#include "platform/full_path.h"

using platform::Os;

bool CFile::Open(const char* path, unsigned flags, const void* descriptor) {
  Abort();
  outOfSpace_ = false;
  // The access by the mode's two low bits (a third mode reads and writes), in
  // the top byte of the access mask.
  static const uint8_t kAccessTop[4] = {platform::kGenericRead >> 24, platform::kGenericWrite >> 24,
                                        (platform::kGenericRead | platform::kGenericWrite) >> 24,
                                        (platform::kGenericRead | platform::kGenericWrite) >> 24};
  // The sharing by the share field: compatibility and exclusive modes share nothing.
  static const uint8_t kShare[8] = {0, 0, platform::kFileShareRead, platform::kFileShareWrite,
                                    platform::kFileShareRead | platform::kFileShareWrite, 0, 0, 0};
  static_assert(shareDenyWrite == 0x20 && shareDenyRead == 0x30 && shareDenyNone == 0x40,
                "the share field is bits 4 to 6");
  const uint32_t access = static_cast<uint32_t>(kAccessTop[flags & 3]) << 24;
  const uint32_t share = kShare[(flags >> 4) & 7];
  uint32_t disposition = platform::kOpenExisting;
  if (flags & modeCreate) {
    disposition = (flags & modeNoTruncate) ? platform::kOpenAlways : platform::kCreateAlways;
    if (flags & modeCreateNew) disposition = platform::kCreateNew;
  }
  char full[platform::kMaxPathBuffer];
  if (!platform::FullPath(path, full)) return false;
  platform::Handle h =
      descriptor != nullptr
          ? Os().CreateFileWithDescriptorA(path, access, share, disposition, descriptor)
          : Os().CreateFileA(path, access, share, disposition);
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
  if (!Os().WriteFile(handle_, buffer, count, &done)) {
    const uint32_t error = Os().GetLastError();
    if (error == platform::kErrorDiskFull || error == platform::kErrorHandleDiskFull) {
      outOfSpace_ = true;
    }
    return false;
  }
  // A disk file takes fewer bytes than it was given only when its disk is
  // full (as Windows 9x reports a full disk).
  if (done != count) outOfSpace_ = true;
  return done == count;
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
  uint32_t attributes = platform::ReadAttributes(path);
  if (attributes == platform::kInvalidAttributes) return false;
  status.m_attribute = static_cast<uint8_t>(attributes);
  return true;
}

bool CFile::SetStatus(const char* path, const CFileStatus& status) {
  return platform::WriteAttributes(path, status.m_attribute);
}

bool CFile::Remove(const char* path) { return Os().DeleteFileA(path); }

bool CFileFind::FindFile(const char* name) { return Os().FindFile(name); }
