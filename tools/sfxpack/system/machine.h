// What the machine gives a build: its physical memory, from which the
// packing's thread count is chosen.
#pragma once

#include <cstdint>

namespace sfxpack {

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

}  // namespace sfxpack
