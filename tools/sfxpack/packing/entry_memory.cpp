#include "tools/sfxpack/packing/entry_memory.h"

#include "platform/page_space.h"

namespace sfxpack {

namespace {

// The address space both buffers take, as the installer asks for them.
uint64_t BuffersOf(const package::PackageEntry& entry) {
  return platform::PageSpaceOf(entry.packedSize) + platform::PageSpaceOf(entry.size);
}

}  // namespace

EntryMemory JudgeEntryMemory(const package::PackageEntry& entry) {
  if (entry.IsStored() || entry.IsSkipped()) return EntryMemory::Fits;
  const uint64_t needed = BuffersOf(entry);
  if (needed > platform::kNineXPageSpace) return EntryMemory::BeyondEveryone;
  if (needed > platform::kNtPageSpace) return EntryMemory::BeyondNt;
  if (needed > kNineXMemoryWarning) return EntryMemory::LargeFor9x;
  return EntryMemory::Fits;
}

std::string EntryMemoryMessage(EntryMemory verdict, const std::string& displayPath,
                               const package::PackageEntry& entry) {
  if (verdict == EntryMemory::Fits) return std::string();
  std::string m = "'" + displayPath + "': compressed, it needs its " +
                  std::to_string(entry.packedSize) + " packed bytes and their " +
                  std::to_string(entry.size) + " unpacked bytes in the installer's memory at once (" +
                  std::to_string(BuffersOf(entry)) + " bytes of address space); ";
  if (verdict == EntryMemory::BeyondEveryone) {
    m += "no system gives a 32-bit installer more than " +
         std::to_string(platform::kNineXPageSpace);
  } else if (verdict == EntryMemory::LargeFor9x) {
    m += "more than " + std::to_string(kNineXMemoryWarning) +
         " (256 MiB): Windows 95, 98 and Me grant it, but their machines seldom have that "
         "much memory, so the system pages the expansion out to its swap file while it is "
         "decoded (slow, and the install fails with its out-of-memory message when the swap "
         "file cannot grow that far)";
  } else {
    m += "Windows NT, 2000, XP and later give the installer about " +
         std::to_string(platform::kNtPageSpace) +
         " (Windows 95, 98 and Me more), and the install would fail there with its "
         "out-of-memory message";
  }
  return m + "; store it as it is with compress = false on its [[file]] entry (or under "
             "[files] for the whole folder): a stored entry needs no memory of its size";
}

}  // namespace sfxpack
