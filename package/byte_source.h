// Random access to the bytes of one file, for the reader of the package
// head: the installer reads its own open file through it, the packager's
// tools and the fuzzers a file held in memory or a stream.
#pragma once

#include <cstdint>
#include <cstring>

namespace package {

class ByteSource {
 public:
  // The file's length in bytes.
  virtual bool Length(uint64_t* length) = 0;
  // Reads exactly `size` bytes at `offset` into `out`; false on a read
  // error and on fewer bytes than asked.
  virtual bool ReadAt(uint64_t offset, void* out, uint32_t size) = 0;

 protected:
  ~ByteSource() = default;
};

// A file held whole in memory.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Length(uint64_t* length) override {
    *length = size_;
    return true;
  }
  bool ReadAt(uint64_t offset, void* out, uint32_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    if (size != 0) std::memcpy(out, data_ + offset, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace package
