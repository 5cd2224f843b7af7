// File attributes as SetFileAttributesA takes them back: the directory bit
// is not one it sets, and NORMAL stands only on its own.
#pragma once

#include <cstdint>

#include "platform/services.h"

inline uint32_t SettableAttributes(uint32_t attributes) {
  attributes &= ~(platform::kAttrDirectory | platform::kAttrNormal);
  return attributes == 0 ? platform::kAttrNormal : attributes;
}
