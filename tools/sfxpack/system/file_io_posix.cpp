// POSIX side of file_io.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(errno);
    return false;
  }
  struct stat st;
  // The checks ask the open descriptor, not the path, so they describe the very file that is read.
  // A failure clears `ok` instead of returning, so that the close at the end is always reached.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) *error = Reason(errno);
  if (ok && !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    ok = false;
  }
  // The largest size accepted is 0xFFFFFFFF bytes; a file of exactly 4 GiB is refused.
  if (ok && static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
    *error = "larger than 4 GiB";
    ok = false;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may deliver less than was asked for: 10 bytes that arrive as 6 and 4 take two rounds.
    // Bytes added to the file after fstat are not read, and an empty file succeeds without a
    // round.
    while (ok && done < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = Reason(errno);
        ok = false;
      } else if (n == 0) {
        *error = "the file became shorter while it was read";
        ok = false;
      } else {
        done += static_cast<size_t>(n);
      }
    }
  }
  ::close(fd);
  return ok;
}

// Opens the file once more only to learn errno. If this attempt succeeds, there is no system
// reason to give and a general text is returned.
std::string CannotOpenReason(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Reason(errno);
  ::close(fd);
  return "cannot be read";
}

PathKind KindOf(const fs::path& path) {
  struct stat st;
  // lstat looks at the link itself, so a symbolic link ends up as Other even when it leads to a
  // regular file. Any failure of lstat is reported as Missing, not just an absent name.
  if (::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  return PathKind::Other;
}

ReplacingFile::~ReplacingFile() { Discard(); }

namespace {

// Creates `target`.part-PID-N under a name nothing has (O_EXCL: nothing
// there is opened or followed) and lists it for removal on an interrupt;
// -1 with the reason.
int CreateTemporary(const fs::path& target, int access, mode_t mode, fs::path* name,
                    std::string* error) {
  // One counter for the whole process, so two temporaries for the same target differ, as in
  // .part-42-0 and .part-42-1. It is atomic so that threads cannot draw the same number.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target;
    *name += ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(name->c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ListTemporary(*name);
      return fd;
    }
    // Only a taken name is worth another number. Other errors, such as a folder that may not be
    // written to, would come back on every attempt.
    if (errno != EEXIST) {
      *error = Reason(errno);
      return -1;
    }
  }
  *error = "no free temporary name beside it";
  return -1;
}

}  // namespace

bool ReplacingFile::Open(const fs::path& target, std::string* error) {
  // An object that is used again first gives up the file it still holds. temporary_ is set only
  // after success, so a failed Open leaves nothing for the destructor to remove.
  Discard();
  target_ = target;
  fs::path name;
  const int fd = CreateTemporary(target, O_WRONLY, 0666, &name, error);
  if (fd < 0) return false;
  handle_ = fd;
  temporary_ = name;
  return true;
}

bool ReplacingFile::ReserveName(const fs::path& target, std::string* error) {
  Discard();
  static std::atomic<unsigned> counter{0};
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path name = target;
    name += ".signed-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    // The name is only found to be free, not claimed. handle_ stays -1, so Commit has nothing to
    // close and goes straight to the rename.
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
    const ssize_t n = ::write(static_cast<int>(handle_), p, size);
    // A signal arrived before any byte was written, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacingFile::Close(std::string* error) {
  if (handle_ < 0) return true;
  const int fd = static_cast<int>(handle_);
  // Forgotten before the close, so that a close that fails is not repeated on a number that may by
  // then belong to another file.
  handle_ = -1;
  if (::close(fd) == 0) return true;
  *error = Reason(errno);
  return false;
}

bool ReplacingFile::Commit(std::string* error) {
  if (!Close(error)) {
    Discard();
    return false;
  }
  // The temporary lies in the target's folder, so the rename stays within one file system and
  // replaces the target in one step. After ReserveName it fails here if the other program created
  // no file.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = Reason(errno);
    Discard();
    return false;
  }
  // The temporary name no longer exists. Clearing it keeps the destructor's Discard from unlinking
  // anything.
  UnlistTemporary(temporary_);
  temporary_.clear();
  return true;
}

// Does nothing after a successful Commit, when no handle and no name are left. The name is
// unlisted only after the unlink, so an interrupt between the two still finds it on the list.
void ReplacingFile::Discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    UnlistTemporary(temporary_);
  }
  temporary_.clear();
}

}  // namespace sfxpack

namespace sfxpack {

namespace {

// pread until `count` bytes are in; false with the reason.
bool ReadFully(int fd, uint64_t offset, void* out, size_t count, std::string* error) {
  char* p = static_cast<char*>(out);
  while (count > 0) {
    // pread takes its own offset and leaves the descriptor's position alone, so reads can come in
    // any order.
    const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason(errno);
      return false;
    }
    if (n == 0) {
      *error = "the file became shorter while it was read";
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ReadableFile::Open(const fs::path& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(errno);
    return false;
  }
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  // The reason is built before the close, which may change errno.
  if (!stated || !S_ISREG(st.st_mode)) {
    *error = stated ? "not a regular file" : Reason(errno);
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool ReadableFile::ReadAt(uint64_t offset, void* out, size_t count, std::string* error) {
  return ReadFully(static_cast<int>(handle_), offset, out, count, error);
}

ScratchFile::~ScratchFile() { Remove(); }

void ScratchFile::Remove() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    UnlistTemporary(path_);
  }
  path_.clear();
  size_ = 0;
}

bool ScratchFile::Create(const fs::path& beside, std::string* error) {
  fs::path name;
  // The file is read back as well as written, hence O_RDWR, and mode 0600 keeps it to its owner.
  const int fd = CreateTemporary(beside, O_RDWR, 0600, &name, error);
  if (fd < 0) return false;
  handle_ = fd;
  path_ = name;
  return true;
}

bool ScratchFile::Append(const void* data, size_t count, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    // Writes at size_, not at the descriptor's position. size_ grows with each piece, so after a
    // failure it counts the bytes that did get in.
    const ssize_t n = ::pwrite(static_cast<int>(handle_), p, count, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason(errno);
      return false;
    }
    p += n;
    size_ += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool ScratchFile::ReadAt(uint64_t offset, void* out, size_t count, std::string* error) {
  return ReadFully(static_cast<int>(handle_), offset, out, count, error);
}

}  // namespace sfxpack
