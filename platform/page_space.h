// How much memory a 32-bit process of the installer can be given, by
// system: the figures the simulated Windows models and sfxpack judges a
// compressed entry's two buffers (its packed bytes and its expansion, held
// at once) by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// VirtualAlloc reserves address space in steps of this many bytes.
constexpr uint64_t kAllocationGranularity = 64 * 1024;

// The address space a block of `size` bytes takes.
constexpr uint64_t PageSpaceOf(uint64_t size) {
  return ((size != 0 ? size : 1) + kAllocationGranularity - 1) / kAllocationGranularity *
         kAllocationGranularity;
}

// Windows 95, 98 and Me: a single heap block of 256 MB less 104 bytes or
// more is refused (Microsoft KB Q198959); VirtualAlloc's pages are not.
constexpr size_t kNineXHeapCeiling = 256u * 1024 * 1024 - 104;

// Windows 95, 98 and Me: every Win32 process has the private arena from
// 4 MB to 2 GB to itself, with the system's DLLs and mapped files in the
// shared arena above it (Microsoft KB Q125691); the installer's image,
// stack and heap take about 4 MB of it. No system grants the installer
// more in pages.
constexpr uint64_t kNineXPageSpace = 0x7FC00000u - 0x00400000u;

// Windows NT: the system's DLLs lie inside the process's 2 GB and split
// it. The installer under Wine (Windows XP) was granted a block of
// 1,120,000,000 bytes beside its packed block of a page, and refused one
// of 1,140,000,000.
constexpr uint64_t kNtPageSpace = PageSpaceOf(1120000000u) + kAllocationGranularity;

}  // namespace platform
