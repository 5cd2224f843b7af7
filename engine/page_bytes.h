// A block of pages (VirtualAlloc) that goes back to the system on every
// path out: a compressed entry's packed bytes, of any size the address
// space holds (Windows 95 and 98 heaps refuse a block of 256 MB).
#pragma once

#include <cstddef>

#include "platform/services.h"

class PageBytes {
 public:
  // Holds `size` bytes; get() is null when the system refused.
  explicit PageBytes(size_t size)
      : bytes_(static_cast<char*>(platform::Os().VirtualAlloc(size))) {}
  ~PageBytes() {
    if (bytes_ != nullptr) platform::Os().VirtualFree(bytes_);
  }
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;

  char* get() const { return bytes_; }

 private:
  char* bytes_ = nullptr;
};
