// A file's attributes read and set through the services. The installer asks
// for them from many places; one out-of-line function for each call keeps
// the shipped stub's call sites short (the services and their arguments set
// up once, here).
#pragma once

#include <cstdint>

#include "platform/settable_attributes.h"

namespace platform {

// GetFileAttributesA of `path`: kInvalidAttributes when it cannot be read.
uint32_t ReadAttributes(const char* path);

// SetFileAttributesA of `path` with SettableAttributes(attributes), as read
// by ReadAttributes or kept in a record.
bool WriteAttributes(const char* path, uint32_t attributes);

}  // namespace platform
