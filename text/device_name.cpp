#include "text/device_name.h"

namespace pathtext {

const char* WindowsDeviceName(const char* name, size_t length) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                         "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
                                         "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                         "LPT6", "LPT7", "LPT8", "LPT9"};
  // The base: up to the first dot, without the blanks before it.
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  for (const char* device : kDevices) {
    size_t i = 0;
    while (i < base && device[i] != '\0') {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != device[i]) break;
      ++i;
    }
    if (i == base && device[i] == '\0') return device;
  }
  return nullptr;
}

}  // namespace pathtext
