// A file's size and modification time. sfxpack takes them when it loads the
// manifest and again once it has read the file and before it writes the
// installer: a file that changes in between (a log still written to, a
// copy not finished) would be packed as neither its old nor its new self.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sfxpack {

struct FileStamp {
  uint64_t size = 0;
  std::filesystem::file_time_type modified{};
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified == other.modified;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of `path`; false with the system's reason. The file is also
// opened for reading once, so that an unreadable file is found before
// anything is packed.
bool TakeStamp(const std::filesystem::path& path, FileStamp* stamp, std::string* error);

// What changed between two stamps of one file: "its size went from 10 to
// 12 bytes", "its modification time changed".
std::string DescribeChange(const FileStamp& before, const FileStamp& now);

}  // namespace sfxpack
