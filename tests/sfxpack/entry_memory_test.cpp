// sfxpack's judgement of what the installer must hold of a compressed entry
// (its packed bytes and their expansion at once), and the messages it gives.
#include <gtest/gtest.h>

#include "tools/sfxpack/packing/entry_memory.h"

namespace {

using sfxpack::EntryMemory;

package::PackageEntry Entry(uint32_t packed, uint32_t size, uint32_t flags = 0) {
  package::PackageEntry e{};
  e.packedSize = packed;
  e.size = size;
  e.flags = flags;
  return e;
}

TEST(EntryMemory, CompressedEntriesAreJudgedByBothBuffersAndStoredOnesNever) {
  struct Case {
    const char* name;
    package::PackageEntry entry;
    EntryMemory verdict;
    const char* says;  // part of the message, for one that does not fit
  } const cases[] = {
      {"stored, 3 GB", Entry(3000000000u, 3000000000u), EntryMemory::Fits, ""},
      {"small compressed", Entry(10, 100), EntryMemory::Fits, ""},
      {"256 MiB of both buffers", Entry(64u << 20, 192u << 20), EntryMemory::Fits, ""},
      {"a page more", Entry((64u << 20) + 1, 192u << 20), EntryMemory::LargeFor9x,
       "(268500992 bytes of address space); more than 268435456 (256 MiB): Windows 95, 98 and "
       "Me grant it, but their machines seldom have that much memory"},
      {"300 MB", Entry(100000000u, 300000000u), EntryMemory::LargeFor9x, "swap file"},
      {"the block granted under Wine", Entry(300, 1120000000u), EntryMemory::LargeFor9x,
       "(256 MiB)"},
      {"beyond NT's block", Entry(300, 1140000000u), EntryMemory::BeyondNt,
       "Windows NT, 2000, XP and later give the installer about 1120075776"},
      {"two buffers of 2.1 GB", Entry(1000000000u, 1100000000u), EntryMemory::BeyondNt,
       "(2100035584 bytes of address space)"},
      {"two buffers beyond the 9x arena", Entry(1000000000u, 1200000000u),
       EntryMemory::BeyondEveryone, "no system gives a 32-bit installer more than 2139095040"},
      {"2.6 GB expansion", Entry(300, 2600000000u), EntryMemory::BeyondEveryone,
       "needs its 300 packed bytes and their 2600000000 unpacked bytes"},
      {"skipped, never decoded", Entry(300, 2600000000u, package::kSkipFlag), EntryMemory::Fits,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sfxpack::JudgeEntryMemory(c.entry), c.verdict);
    const std::string message =
        sfxpack::EntryMemoryMessage(c.verdict, "data/big.dat", c.entry);
    if (c.verdict == EntryMemory::Fits) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_EQ(message.rfind("'data/big.dat': compressed, ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("store it as it is with compress = false on its [[file]] entry"),
              std::string::npos)
        << message;
  }
}

}  // namespace
