// A path made absolute as the system reads it, into a buffer of MAX_PATH:
// the one out-of-line function behind every such question of the installer.
#pragma once

#include "platform/services.h"

namespace platform {

// GetFullPathNameA of `path` into `out`; false when the system cannot say
// or the full path does not fit (then `out` holds nothing to use).
bool FullPath(const char* path, char (&out)[kMaxPathBuffer]);

}  // namespace platform
