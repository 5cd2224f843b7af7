#include "engine/file_removal.h"

#include <cstdint>

#include "engine/retried_removal.h"
#include "platform/file_attributes.h"
#include "platform/services.h"

using platform::Os;

bool DeleteEvenReadOnly(const char* path) {
  if (DeleteFileRetried(path)) return true;
  // A file that another program still holds after the tries stays.
  const uint32_t code = Os().GetLastError();
  if (code == platform::kErrorSharingViolation || code == platform::kErrorLockViolation) {
    return false;
  }
  // Tried once more, without the read-only attribute if it has it.
  const uint32_t attributes = platform::ReadAttributes(path);
  if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReadOnly)) {
    platform::WriteAttributes(path, attributes & ~platform::kAttrReadOnly);
  }
  return DeleteFileRetried(path);
}

void DeleteOrList(const char* path, CStringList& later) {
  if (!DeleteEvenReadOnly(path)) later.AddTail(path);
}
