// Files as sfxpack reads and writes them. Every failure comes with the
// system's own reason (strerror on POSIX, FormatMessage on Windows), and a
// file that is written appears under its name only once it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxpack {

// Reads a whole file of less than 4 GiB. False with `error`.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes,
                   std::string* error);

// Why `path` cannot be opened for reading (the system's reason), for a
// message after a stream failed to open it.
std::string CannotOpenReason(const std::filesystem::path& path);

// What a path names, without following a symbolic link at its end.
enum class PathKind { Missing, RegularFile, Folder, Other };
PathKind KindOf(const std::filesystem::path& path);

// A file written under a temporary name in its target's folder and renamed
// over the target by Commit. Until then the target is untouched; a file
// that is not committed is removed. The target, if it exists, must be a
// regular file (the caller checks; Commit only renames).
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Open(const std::filesystem::path& target, std::string* error);
  // Picks a temporary name beside `target` that nothing has, without
  // creating it, for another program to create the file (a signing tool
  // that refuses to overwrite); Commit renames what it wrote.
  bool ReserveName(const std::filesystem::path& target, std::string* error);
  bool Write(const void* data, size_t size, std::string* error);
  // Closes the file and keeps it under its temporary name, for another
  // program to read or write (a signing tool); Commit or the destructor
  // still renames or removes it.
  bool Close(std::string* error);
  // Closes the file (unless Close did) and renames it over the target.
  bool Commit(std::string* error);
  // The temporary name, for messages.
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  void Discard();
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  intptr_t handle_ = -1;
};

}  // namespace sfxpack

namespace sfxpack {

// A regular file opened for reading at any offset: an entry's source, read
// in pieces as the packing needs it.
class ReadableFile {
 public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  bool Open(const std::filesystem::path& path, std::string* error);
  uint64_t size() const { return size_; }
  // Reads [offset, offset + count); a file that ended early is an error.
  bool ReadAt(uint64_t offset, void* out, size_t count, std::string* error);

 private:
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

// A file of the build's own next to `beside`, under a temporary name as
// ReplacingFile's: appended to, read back at any offset, and removed when
// the object ends (on Windows also when the process ends). Holds what would
// otherwise grow with the input in memory: the packed blocks, the items of
// a large entry's parse.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool Create(const std::filesystem::path& beside, std::string* error);
  bool Append(const void* data, size_t count, std::string* error);
  bool ReadAt(uint64_t offset, void* out, size_t count, std::string* error);
  // Closes and removes the file now (the destructor does it otherwise).
  void Remove();
  uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

}  // namespace sfxpack
