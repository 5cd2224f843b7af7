// Windows side of file_io.h: the wide-character file API, so that any name
// works, and the system's messages from FormatMessage.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/text/relative_path.h"
#include "tools/system_reason.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

// The system's text for an error code (the tools' shared FormatMessage).
std::string Reason(DWORD code) { return tools::SystemReason(code); }

}  // namespace

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
  // Sharing for reading only: the open fails if another program has the file open for writing, and
  // none can start writing while it is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Reason(GetLastError());
    return false;
  }
  bool ok = true;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // 0xFFFFFFFF is both the error value and a possible low half of a size, so GetLastError has to
  // decide. A file one byte short of 4 GiB gives low 0xFFFFFFFF and high 0 and is accepted; one of
  // exactly 4 GiB gives low 0 and high 1 and is refused.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    *error = Reason(GetLastError());
    ok = false;
  } else if (high != 0) {
    *error = "larger than 4 GiB";
    ok = false;
  }
  if (ok) {
    bytes->resize(low);
    DWORD done = 0;
    // Goes on until the size taken above is reached, since one ReadFile may deliver less. A round
    // with no bytes means that the file ended early. An empty file skips the loop and succeeds.
    while (ok && done < low) {
      DWORD n = 0;
      if (!ReadFile(file, bytes->data() + done, low - done, &n, nullptr)) {
        *error = Reason(GetLastError());
        ok = false;
      } else if (n == 0) {
        *error = "the file became shorter while it was read";
        ok = false;
      }
      done += n;
    }
  }
  CloseHandle(file);
  return ok;
}

// Repeats the open only to get the system's error code. If it succeeds this time, there is no code
// to translate and a general text is returned.
std::string CannotOpenReason(const fs::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Reason(GetLastError());
  CloseHandle(file);
  return "cannot be read";
}

namespace {

// True when `path` opens as something other than a file on a disk: a
// device name such as NUL, CON or COM1 (in any folder, with any extension),
// which has no attributes of its own or those of an ordinary file.
bool OpensAsDevice(const fs::path& path) {
  // Access 0 asks for neither reading nor writing, and all sharing is allowed, so the probe gets
  // along with other programs that have the file open.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  // A path that does not open is not taken for a device, so KindOf keeps the answer that the
  // attributes gave: Missing or RegularFile.
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type != FILE_TYPE_DISK;
}

}  // namespace

PathKind KindOf(const fs::path& path) {
  // A device name opens the device in any folder, whether it exists or not.
  if (IsWindowsDeviceName(path.filename().u8string())) return PathKind::Other;
  // Asked without opening the file, and for a symbolic link it gives the attributes of the link
  // itself. A link to a file therefore carries the reparse point flag and becomes Other below.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return OpensAsDevice(path) ? PathKind::Other : PathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
  // Ordinary attributes alone do not settle it, because a device can show them too. Only a path
  // that also passes the probe counts as a regular file.
  return OpensAsDevice(path) ? PathKind::Other : PathKind::RegularFile;
}

ReplacingFile::~ReplacingFile() { Discard(); }

namespace {

// Creates `target`.part-PID-N under a name nothing has (CREATE_NEW: nothing
// there is opened or followed) and lists it for removal on an interrupt.
// Shared for deletion only, so that the interrupt can remove it while it
// is open (interrupt_cleanup).
HANDLE CreateTemporary(const fs::path& target, DWORD access, DWORD flags, fs::path* name,
                       std::string* error) {
  // Shared by all calls in the process, so that two temporaries beside one target get different
  // names, such as .part-42-0 and .part-42-1. It is atomic so that threads cannot draw the same
  // number.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target;
    *name += ".part-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    HANDLE file = CreateFileW(name->c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              flags, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ListTemporary(*name);
      return file;
    }
    const DWORD code = GetLastError();
    // Either code means that the name is taken, and the next number may be free. Any other error
    // would come back on each attempt, so it ends the search at once.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      *error = Reason(code);
      return INVALID_HANDLE_VALUE;
    }
  }
  *error = "no free temporary name beside it";
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReplacingFile::Open(const fs::path& target, std::string* error) {
  // Gives up a file that the object still holds from earlier use. handle_ and temporary_ are
  // filled only once the new file exists, so a failure leaves nothing behind to close or delete.
  Discard();
  target_ = target;
  fs::path name;
  HANDLE file = CreateTemporary(target, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, &name, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  temporary_ = name;
  return true;
}

bool ReplacingFile::ReserveName(const fs::path& target, std::string* error) {
  Discard();
  static std::atomic<unsigned> counter{0};
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = target;
    name += ".signed-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    // Nothing is created here, so the name is free only at this moment. handle_ stays -1, which
    // lets Commit skip the close and rename whatever the other program wrote.
    if (KindOf(name) == PathKind::Missing) {
      temporary_ = name;
      ListTemporary(name);
      return true;
    }
  }
  *error = "no free temporary name beside it";
  return false;
}

bool ReplacingFile::Write(const void* data, size_t size, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so a larger size has to be split. Pieces of at most 1 GiB
    // fit: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &n, nullptr)) {
      *error = Reason(GetLastError());
      return false;
    }
    p += n;
    size -= n;
  }
  return true;
}

bool ReplacingFile::Close(std::string* error) {
  if (handle_ == -1) return true;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Cleared before the result is known, so that neither Commit's Discard nor the destructor closes
  // the same handle again after a failure.
  handle_ = -1;
  if (CloseHandle(file)) return true;
  *error = Reason(GetLastError());
  return false;
}

bool ReplacingFile::Commit(std::string* error) {
  if (!Close(error)) {
    Discard();
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the target already exists. If
  // it fails all the same, the temporary is removed and the target keeps its old content.
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *error = Reason(GetLastError());
    Discard();
    return false;
  }
  UnlistTemporary(temporary_);
  // An empty name marks the object as done, so the destructor does not try to delete the file that
  // was just put in place.
  temporary_.clear();
  return true;
}

void ReplacingFile::Discard() {
  // Closed before the delete, because Windows keeps the name of a deleted file in use while a
  // handle to it is open.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!temporary_.empty()) {
    DeleteFileW(temporary_.c_str());
    // Unlisted only after the delete, so that an interrupt between the two steps still knows of
    // the file.
    UnlistTemporary(temporary_);
  }
  temporary_.clear();
}

}  // namespace sfxpack

namespace sfxpack {

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ReadFile at an offset (through OVERLAPPED, on a handle opened for
// synchronous use) until `count` bytes are in.
bool ReadFully(HANDLE file, uint64_t offset, void* out, size_t count, std::string* error) {
  char* p = static_cast<char*>(out);
  while (count > 0) {
    // A synchronous handle reads at the offset given here instead of its current position. The
    // offset is split into two halves of 32 bits: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The count is 32 bits wide, so a large request is read in pieces of at most 1 GiB, and the
    // offset moves along with each.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(file, p, want, &n, &at)) {
      // With an OVERLAPPED, a read that starts at the end of the file fails with ERROR_HANDLE_EOF
      // instead of delivering zero bytes. Both cases give the same message.
      const DWORD code = GetLastError();
      *error = code == ERROR_HANDLE_EOF ? "the file became shorter while it was read"
                                        : Reason(code);
      return false;
    }
    if (n == 0) {
      *error = "the file became shorter while it was read";
      return false;
    }
    p += n;
    offset += n;
    count -= n;
  }
  return true;
}

}  // namespace

ReadableFile::~ReadableFile() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool ReadableFile::Open(const fs::path& path, std::string* error) {
  // As writing is not shared, the file cannot be opened for writing elsewhere while this handle is
  // open, which keeps size_ in step with the content.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = Reason(GetLastError());
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    *error = Reason(GetLastError());
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool ReadableFile::ReadAt(uint64_t offset, void* out, size_t count, std::string* error) {
  return ReadFully(AsHandle(handle_), offset, out, count, error);
}

ScratchFile::~ScratchFile() { Remove(); }

void ScratchFile::Remove() {
  // Opened with FILE_FLAG_DELETE_ON_CLOSE: closing removes it.
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
  // Comes after the close that deletes the file, so the name stays listed for as long as the file
  // exists. A second call finds no handle and no name and changes nothing.
  if (!path_.empty()) UnlistTemporary(path_);
  path_.clear();
  size_ = 0;
}

bool ScratchFile::Create(const fs::path& beside, std::string* error) {
  fs::path name;
  // FILE_ATTRIBUTE_TEMPORARY asks the system to keep the data in its cache where it can, which
  // suits a file that is read back and then thrown away.
  HANDLE file = CreateTemporary(beside, GENERIC_READ | GENERIC_WRITE,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &name, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  path_ = name;
  return true;
}

bool ScratchFile::Append(const void* data, size_t count, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    // The position comes from size_, so reads in between at other offsets do not move the place
    // where the next bytes go.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(size_);
    at.OffsetHigh = static_cast<DWORD>(size_ >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(AsHandle(handle_), p, want, &n, &at)) {
      *error = Reason(GetLastError());
      return false;
    }
    p += n;
    // Counted piece by piece: if a later piece fails, size_ still covers the bytes that were
    // written before it.
    size_ += n;
    count -= n;
  }
  return true;
}

bool ScratchFile::ReadAt(uint64_t offset, void* out, size_t count, std::string* error) {
  return ReadFully(AsHandle(handle_), offset, out, count, error);
}

}  // namespace sfxpack
