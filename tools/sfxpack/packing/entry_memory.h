// What the installer must hold of a compressed entry: its packed bytes and
// their expansion, both in memory at once (a stored entry passes through a
// small buffer, whatever its size). sfxpack build refuses an entry that no
// system grants the installer and warns about one that Windows NT and its
// successors do not grant, or that is large for a Windows 9x machine.
#pragma once

#include <cstdint>
#include <string>

#include "package/records.h"

namespace sfxpack {

enum class EntryMemory {
  Fits,            // every system grants it
  LargeFor9x,      // every system grants it, but more than a Windows 9x machine is likely to have
  BeyondNt,        // Windows 95, 98 and Me grant it; NT and later do not
  BeyondEveryone,  // no system grants it
};

// Above this many bytes of both buffers a compressed entry is warned of for
// Windows 95, 98 and Me: their machines seldom had that much memory, so the
// system pages the expansion out to its swap file while it is decoded.
constexpr uint64_t kNineXMemoryWarning = 256u * 1024 * 1024;

// The verdict for one entry as built. Stored and skipped entries always fit.
EntryMemory JudgeEntryMemory(const package::PackageEntry& entry);

// The diagnostic for an entry that does not fit (without "error:" or
// "warning:"), naming the entry, the bytes it needs, the system's figure
// and the way to store it instead; empty for one that fits.
std::string EntryMemoryMessage(EntryMemory verdict, const std::string& displayPath,
                               const package::PackageEntry& entry);

}  // namespace sfxpack
