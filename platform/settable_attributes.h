// File attributes as SetFileAttributesA takes them back: the directory bit
// is not one it sets, NORMAL stands only on its own, and no attribute at all
// (which it reads as "no change") is NORMAL.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace platform {

inline uint32_t SettableAttributes(uint32_t attributes) {
  attributes &= ~(kAttrDirectory | kAttrNormal);
  return attributes == 0 ? kAttrNormal : attributes;
}

}  // namespace platform
