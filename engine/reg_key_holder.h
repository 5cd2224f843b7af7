// Holds one open registry key, or none, and closes it.
#pragma once

#include "platform/services.h"

class RegKeyHolder {
 public:
  RegKeyHolder() = default;
  ~RegKeyHolder() { Close(); }
  RegKeyHolder(const RegKeyHolder&) = delete;
  RegKeyHolder& operator=(const RegKeyHolder&) = delete;

  bool IsHeld() const { return key_ != nullptr; }
  platform::RegKey Get() const { return key_; }
  // Takes a key; the caller closes any key held before.
  void Attach(platform::RegKey key) { key_ = key; }
  // Closes a held key and returns RegCloseKey's result; 0 with no key.
  long Close() {
    if (key_ == nullptr) return platform::kErrorSuccess;
    long result = platform::Os().RegCloseKey(key_);
    key_ = nullptr;
    return result;
  }

 private:
  platform::RegKey key_ = nullptr;
};
