#include "platform/file_attributes.h"

namespace platform {

uint32_t ReadAttributes(const char* path) { return Os().GetFileAttributesA(path); }

bool WriteAttributes(const char* path, uint32_t attributes) {
  return Os().SetFileAttributesA(path, SettableAttributes(attributes));
}

}  // namespace platform
