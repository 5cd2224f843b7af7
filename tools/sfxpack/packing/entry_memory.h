// What the installer must hold of a compressed entry: its packed bytes and
// their expansion, both in memory at once (a stored entry passes through a
// small buffer, whatever its size). sfxpack build refuses an entry that no
// system grants the installer and warns about one that Windows NT and its
// successors do not grant.
#pragma once

#include <cstdint>
#include <string>

#include "package/records.h"

namespace sfxpack {

enum class EntryMemory {
  Fits,            // every system grants it
  BeyondNt,        // Windows 95, 98 and Me grant it; NT and later do not
  BeyondEveryone,  // no system grants it
};

// The verdict for one entry as built. Stored and skipped entries always fit.
EntryMemory JudgeEntryMemory(const package::PackageEntry& entry);

// The diagnostic for an entry that does not fit (without "error:" or
// "warning:"), naming the entry, the bytes it needs, the system's figure
// and the way to store it instead; empty for one that fits.
std::string EntryMemoryMessage(EntryMemory verdict, const std::string& displayPath,
                               const package::PackageEntry& entry);

}  // namespace sfxpack
