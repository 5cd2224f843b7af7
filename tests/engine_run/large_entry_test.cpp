// Entries beyond what a Windows 95/98 heap grants in one block, on a
// simulated Windows 98: a stored entry of 300 MB goes through one piece of
// memory; a compressed entry whose output is 300 MB gets its two buffers as
// pages. A block whose buffers the system cannot grant gets the
// out-of-memory message and leaves nothing behind.
#include <random>

#include "lwc/encoder/lwc_bits.h"
#include "package/crc32.h"
#include "run_fixture.h"

namespace {

using run_test::Entry;
using run_test::Packed;
using run_test::Scenario;
using run_test::Stored;
using sim::Bytes;
using sim::FileBytes;

constexpr uint32_t kLarge = 300u * 1000 * 1000;  // beyond the 9x heap's 255.9 MB
constexpr size_t kEdge = 1000;                    // mixed bytes at either end

Bytes MixedBytes(uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(kEdge, '\0');
  for (char& c : b) c = static_cast<char>(random());
  return b;
}

// kEdge mixed bytes, 'Z' repeated, kEdge mixed bytes: kLarge in all.
FileBytes LargeContent() {
  FileBytes content(MixedBytes(1));
  content.Fill(content.size(), 'Z', kLarge - 2 * kEdge);
  const Bytes tail = MixedBytes(2);
  content.Write(content.size(), tail.data(), tail.size());
  return content;
}

uint32_t Crc(const FileBytes& bytes) {
  uint32_t crc = 0;
  Bytes piece(1u << 20, '\0');
  for (uint64_t at = 0; at < bytes.size(); at += piece.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes.size() - at));
    bytes.Read(at, &piece[0], n);
    crc = package::Crc32(crc, piece.data(), n);
  }
  return crc;
}

// The file's bytes against LargeContent, a megabyte at a time.
void ExpectLargeContent(const sim::SimulatedWindows& os, const std::string& path) {
  const FileBytes expected = LargeContent();
  ASSERT_EQ(os.FileSize(path), expected.size());
  Bytes want(1u << 20, '\0');
  for (uint64_t at = 0; at < expected.size(); at += want.size()) {
    const Bytes got = os.FileRange(path, at, want.size());
    want.resize(got.size());
    expected.Read(at, &want[0], want.size());
    ASSERT_EQ(got, want) << "at " << at;
  }
}

// An LWC block for LargeContent: the mixed bytes as literals (the table
// maps index i to byte i), one match of distance 1 for the repeated 'Z's
// after a literal 'Z', then the tail's literals.
Bytes LargeBlock() {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  lwc::BitWriter w;
  for (char c : MixedBytes(1)) w.PutValue(static_cast<uint8_t>(c));
  w.PutValue('Z');
  w.PutValue(256 + 1);                            // distance 1
  w.PutValue(kLarge - 2 * kEdge - 1 - lwc::kMinMatch);  // the rest of the 'Z's
  for (char c : MixedBytes(2)) w.PutValue(static_cast<uint8_t>(c));
  const std::vector<uint8_t> block = lwc::MakeBlock(kLarge, table, w.Finish());
  return Bytes(block.begin(), block.end());
}

TEST(LargeEntries, Windows98InstallsAStoredEntryOf300MBThroughOnePiece) {
  Scenario s;
  s.os.SetVersion(sim::versions::Win98);
  const FileBytes content = LargeContent();
  const std::vector<uint32_t> crcs{Crc(content)};
  s.Load({Stored("big.bin", content)}, "C:\\Host\\", &crcs);
  ASSERT_EQ(s.RunJob(), kGoOn);
  EXPECT_TRUE(s.os.messages.empty());
  ExpectLargeContent(s.os, "C:\\Host\\big.bin");
  EXPECT_LE(s.os.PeakHeapBytes(), 1u << 20);
  EXPECT_EQ(s.os.LiveAllocations(), 0u);
}

TEST(LargeEntries, Windows98InstallsACompressedEntryWhoseOutputIs300MB) {
  Scenario s;
  s.os.SetVersion(sim::versions::Win98);
  const Bytes block = LargeBlock();
  const std::vector<uint32_t> crcs{package::Crc32(0, block.data(), block.size())};
  s.Load({Packed("big.bin", block, kLarge)}, "C:\\Host\\", &crcs);
  ASSERT_EQ(s.RunJob(), kGoOn);
  EXPECT_TRUE(s.os.messages.empty());
  ExpectLargeContent(s.os, "C:\\Host\\big.bin");
  EXPECT_GE(s.os.PeakHeapBytes(), kLarge);  // the expansion is held whole
  EXPECT_EQ(s.os.LiveAllocations(), 0u);
}

// A stored entry whose bytes are not the ones packed is found out only at
// its end: its file, already written piece by piece, goes with the rollback.
TEST(LargeEntries, AStoredEntryFailingItsCrcIsRolledBack) {
  Scenario s;
  FileBytes content(MixedBytes(3));
  content.Fill(content.size(), 'Y', 3u << 20);  // a dozen pieces
  const std::vector<uint32_t> crcs{Crc(content) ^ 1, package::Crc32(0, "after", 5)};
  s.Load({Stored("big.bin", content), Stored("after.txt", "after")}, "C:\\Host\\", &crcs);
  const sim::Snapshot before = s.os.TakeSnapshot();
  EXPECT_EQ(s.RunJob(), kStop);
  EXPECT_EQ(s.os.MessageTexts(), std::vector<std::string>{kDataFailed});
  EXPECT_EQ(s.progress.WrittenAt(2), "after");
  EXPECT_FALSE(s.os.Exists("C:\\Host\\big.bin"));
  EXPECT_EQ(s.os.TakeSnapshot(), before) << s.os.TakeSnapshot().DiffAgainst(before);
}

// A block whose two buffers do not fit what the process has left: the
// out-of-memory message, then the entry's own, and nothing of it stays.
TEST(LargeEntries, BuffersTheSystemCannotGrantGiveTheOutOfMemoryMessage) {
  struct Case {
    const char* name;
    uint64_t addressSpace;
  } const cases[] = {
      {"no room for the packed bytes", 1},
      {"no room for the expansion", 64 * 1024 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.os.SetVersion(sim::versions::Win98);
    s.os.SetAddressSpace(c.addressSpace);
    s.Load({Packed("d.bin", run_test::FourA(), 4), Stored("after.txt", "after")});
    const sim::Snapshot before = s.os.TakeSnapshot();
    EXPECT_EQ(s.RunJob(), kStop);
    EXPECT_EQ(s.os.MessageTexts(),
              (std::vector<std::string>{kOutOfMemory, kDataFailed}));
    EXPECT_EQ(s.progress.WrittenAt(1), "");
    EXPECT_EQ(s.os.TakeSnapshot(), before) << s.os.TakeSnapshot().DiffAgainst(before);
    EXPECT_EQ(s.os.LiveAllocations(), 0u);
  }
}

}  // namespace
