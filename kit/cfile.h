// CFile, CFileStatus and CFileFind: the kit's file classes, on the platform
// services so that the engine builds and runs natively. Unlike the kit they
// copy, they never throw: every operation that can fail says so.
#pragma once

#include <cstdint>

#include "kit/cstring.h"
#include "platform/services.h"

struct CFileStatus {
  uint8_t m_attribute = 0;  // the file's attributes (low byte, as the kit keeps them)
};

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    // With modeCreate: the file must not exist yet (CREATE_NEW).
    modeCreateNew = 0x10000,
  };
  enum SeekPosition : unsigned { begin = 0, current = 1, end = 2 };

  CFile() = default;
  ~CFile() { Abort(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens `path`; the full path is taken as the system reports it.
  bool Open(const char* path, unsigned flags);
  bool IsOpen() const { return handle_ != platform::kInvalidHandle; }

  // Reads up to `count` bytes; `done` gets how many (fewer at the end of the
  // file). False on a read error.
  bool Read(void* buffer, uint32_t count, uint32_t* done);
  // Writes all `count` bytes; false on an error or a short write.
  bool Write(const void* buffer, uint32_t count);
  bool Seek(int64_t offset, SeekPosition from, uint64_t* newPosition = nullptr);
  bool GetLength(uint64_t* length) const;
  // The open file's attributes and number of names.
  bool GetInformation(platform::FileInformation* information) const;
  // Writes what this handle wrote through to the disk (FlushFileBuffers).
  bool Flush() { return IsOpen() && platform::Os().FlushFileBuffers(handle_); }
  // Makes the file `length` bytes long (used to cut it back).
  bool SetLength(uint64_t length);
  const CString& GetFilePath() const { return path_; }

  // Closes the handle and reports whether the close succeeded.
  bool Close();
  // Closes the handle if one is open and ignores the result.
  void Abort();

  static bool GetStatus(const char* path, CFileStatus& status);
  // Sets the attributes of `path` to those of `status`.
  static bool SetStatus(const char* path, const CFileStatus& status);
  static bool Remove(const char* path);

 private:
  platform::Handle handle_ = platform::kInvalidHandle;
  CString path_;
};

class CFileFind {
 public:
  // True when something matches `name`.
  bool FindFile(const char* name);
  void Close() {}
};
