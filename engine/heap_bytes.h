// A buffer on the process heap that frees itself on every path out.
#pragma once

#include <cstddef>

#include "platform/services.h"

class HeapBytes {
 public:
  // Holds nothing, until Allocate.
  HeapBytes() = default;
  // Holds `size` bytes (one for 0, so that a buffer that was got is never
  // null); get() is null when the heap refused.
  explicit HeapBytes(size_t size) { Allocate(size); }
  ~HeapBytes() {
    if (bytes_ != nullptr) platform::Os().HeapFree(bytes_);
  }
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;

  // On a holder that holds nothing: gets `size` bytes as the constructor
  // does. False when the heap refused.
  bool Allocate(size_t size) {
    bytes_ = static_cast<char*>(platform::Os().HeapAlloc(size != 0 ? size : 1));
    return bytes_ != nullptr;
  }
  char* get() const { return bytes_; }

 private:
  char* bytes_ = nullptr;
};
