#include "tools/sfxpack/system/file_stamp.h"

#include <fstream>

#include "tools/sfxpack/system/file_io.h"

namespace fs = std::filesystem;

namespace sfxpack {

bool TakeStamp(const fs::path& path, FileStamp* stamp, std::string* error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (!ec) stamp->modified = fs::last_write_time(path, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  stamp->size = size;
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    *error = CannotOpenReason(path);
    return false;
  }
  return true;
}

std::string DescribeChange(const FileStamp& before, const FileStamp& now) {
  if (before.size != now.size)
    return "its size went from " + std::to_string(before.size) + " to " +
           std::to_string(now.size) + " bytes";
  return "its modification time changed";
}

}  // namespace sfxpack
