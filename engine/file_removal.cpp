#include "engine/file_removal.h"

#include <cstdint>

#include "platform/services.h"
#include "platform/settable_attributes.h"

using platform::Os;

bool DeleteEvenReadOnly(const char* path) {
  if (Os().DeleteFileA(path)) return true;
  // Tried once more, without the read-only attribute if it has it.
  const uint32_t attributes = Os().GetFileAttributesA(path);
  if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReadOnly)) {
    Os().SetFileAttributesA(path,
                            platform::SettableAttributes(attributes & ~platform::kAttrReadOnly));
  }
  return Os().DeleteFileA(path);
}

void DeleteOrList(const char* path, CStringList& later) {
  if (!DeleteEvenReadOnly(path)) later.AddTail(path);
}
