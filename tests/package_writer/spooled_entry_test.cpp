// Entries made from a reader into a sink (the builder's path for large
// files) and packages written from spooled blocks: the same bytes as the
// in-memory writer, every failure reported.
#include <gtest/gtest.h>

#include <cstring>

#include "package/writer/package_writer.h"
#include "support/package_fixture.h"

namespace package {
namespace {

// Checks that an entry made piece by piece, from a reader into a sink, equals the one MakeEntry
// builds in memory, and that a package written from spooled blocks equals the assembled one. Text
// and Noise make repeatable input, ReaderOf serves a vector as the reader, and MakeFrom gathers
// the sink's bytes beside the record and the error. The failure cases swap in a reader, a sink or
// a block source that gives up, and expect the matching message.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t seed = 1;
  static const char* const words[] = {"forest ", "path ", "north ", "old ", "stone ", "bridge. "};
  for (size_t i = 0; i < size;) {
    // The fixed seed and the defined wrap of unsigned arithmetic give the same bytes on every run.
    // The word is picked from the upper bits, since the low bits of such a generator repeat
    // quickly.
    seed = seed * 1103515245u + 12345u;
    for (const char* c = words[(seed >> 16) % 6]; *c && i < size; ++c) data[i++] = *c;
  }
  return data;
}

std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t seed = 7;
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  return data;
}

// The reader holds a reference, so the vector must outlive it.
ByteReader ReaderOf(const std::vector<uint8_t>& data) {
  return [&data](uint64_t offset, uint8_t* out, size_t count) {
    // A range is read whole or refused; one that ends exactly at the last byte still succeeds.
    if (offset + count > data.size()) return false;
    std::memcpy(out, data.data() + offset, count);
    return true;
  };
}

struct Made {
  bool ok;
  SpooledEntry entry;
  std::vector<uint8_t> block;
  std::string error;
};

Made MakeFrom(const EntrySpec& spec, uint64_t size, const ByteReader& read) {
  Made m{};
  m.ok = MakeEntryFrom(
      spec, size, read,
      [&m](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // Appending keeps the pieces in the order of the calls, however the block is divided.
        m.block.insert(m.block.end(), b, b + n);
        return true;
      },
      &m.entry, &m.error);
  return m;
}

// Stored, fast, best within one segment and best over two segments (the
// streamed parse), one whose best block is not shorter (stored).
TEST(SpooledEntry, GivesTheRecordAndBlockOfMakeEntry) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    Compression compression;
  };
  const Case cases[] = {
      {"stored", Text(3 << 20), Compression::None},
      {"fast", Text(100000), Compression::Fast},
      {"best, one segment", Text(200000), Compression::Best},
      {"best, two segments", Text((8 << 20) + 70000), Compression::Best},
      {"best, noise over two segments", Noise((8 << 20) + 1000), Compression::Best},
      {"empty", {}, Compression::Best},
  };
  for (const Case& c : cases) {
    EntrySpec spec = fixture::Entry("データ\\a.bin", c.data, c.compression);
    spec.threads = 8;
    BuiltEntry built;
    ASSERT_TRUE(MakeEntry(spec, &built)) << c.name;
    // With the data gone from the spec, the bytes can come only from the reader.
    spec.data.clear();
    const Made m = MakeFrom(spec, c.data.size(), ReaderOf(c.data));
    ASSERT_TRUE(m.ok) << c.name << ": " << m.error;
    // The raw comparison covers the whole record, so unused bytes behind its strings must agree
    // too.
    EXPECT_EQ(std::memcmp(&m.entry.entry, &built.entry, sizeof built.entry), 0) << c.name;
    EXPECT_TRUE(m.block == built.block) << c.name;
    EXPECT_EQ(m.entry.blockBytes, built.block.size()) << c.name;
  }
}

TEST(SpooledEntry, ReportsAReadOrWriteThatFails) {
  const std::vector<uint8_t> data = Text((8 << 20) + 5000);
  for (Compression compression : {Compression::None, Compression::Fast, Compression::Best}) {
    EntrySpec spec = fixture::Entry("a.bin", {}, compression);
    spec.threads = 8;
    // A file shorter than its stamp said.
    const Made shorter = MakeFrom(spec, data.size() + 10, ReaderOf(data));
    EXPECT_FALSE(shorter.ok);
    EXPECT_EQ(shorter.error, "cannot read the file");
    SpooledEntry entry;
    std::string error;
    // Here every read within the stated size succeeds and the sink refuses its first piece, so the
    // error must name the writing side.
    EXPECT_FALSE(MakeEntryFrom(spec, data.size(), ReaderOf(data),
                               [](const void*, size_t) { return false; }, &entry, &error));
    EXPECT_EQ(error, "write failed");
  }
  SpooledEntry entry;
  std::string error;
  // The size is 4294967296, one more than 32 bits can hold. The reader has only about 8 MB, so
  // getting this message rather than the read error means the size is refused before the data is
  // read to its end.
  EXPECT_FALSE(MakeEntryFrom(fixture::Entry("a.bin", {}), uint64_t(1) << 32, ReaderOf(data),
                             [](const void*, size_t) { return true; }, &entry, &error));
  EXPECT_EQ(error, "file is larger than 4 GiB");
}

TEST(SpooledEntry, APackageOfSpooledBlocksIsThePackageOfTheBlocks) {
  std::vector<BuiltEntry> built(3);
  ASSERT_TRUE(MakeEntry(fixture::Entry("a.txt", Text(5000), Compression::Best), &built[0]));
  ASSERT_TRUE(MakeEntry(fixture::Entry("b\\c.bin", Noise(300)), &built[1]));
  ASSERT_TRUE(MakeEntry(fixture::Entry("empty", {}), &built[2]));
  std::vector<uint8_t> spool;
  std::vector<SpooledEntry> spooled;
  std::vector<uint64_t> at;
  for (const BuiltEntry& b : built) {
    EntrySpec spec = fixture::Entry(b.entry.relativePath, {});
    // The offset is taken before the block is appended, so it marks the block's start. Offsets
    // stay valid when the spool reallocates, which pointers would not.
    at.push_back(spool.size());
    SpooledEntry s;
    ASSERT_TRUE(MakeEntryFrom(
        spec, b.block.size(), ReaderOf(b.block),
        [&spool](const void* p, size_t n) {
          spool.insert(spool.end(), static_cast<const uint8_t*>(p),
                       static_cast<const uint8_t*>(p) + n);
          return true;
        },
        &s));
    // The call above treated a finished block as a file's contents, so its record describes the
    // block. The original record replaces it, while blockBytes stays as counted.
    s.entry = b.entry;  // the records of the entries as made
    spooled.push_back(s);
  }
  const std::vector<uint8_t> stub = fixture::MakeFakeStub(4096);
  PackageHeader header;
  ASSERT_TRUE(MakeHeader(fixture::PackageTexts("t", "d", "Id", "Host", "Maker"), &header));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(AssemblePackage(stub, header, built, &expected));
  std::vector<uint8_t> written;
  const ByteSink into = [&written](const void* p, size_t n) {
    written.insert(written.end(), static_cast<const uint8_t*>(p),
                   static_cast<const uint8_t*>(p) + n);
    return true;
  };
  const BlockSource blocks = [&](size_t i, const ByteSink& sink) {
    // An empty block succeeds without calling the sink.
    return spooled[i].blockBytes == 0 || sink(spool.data() + at[i], spooled[i].blockBytes);
  };
  ASSERT_TRUE(WriteSpooledPackage(stub, header, spooled, blocks, into));
  EXPECT_TRUE(written == expected);
  EXPECT_EQ(WrittenLength(stub.size(), spooled, Record::With), expected.size());
  // A source that gives fewer bytes than the entry's block is a failure.
  std::string error;
  written.clear();
  // This source reports success but delivers nothing, so the writer has to count the bytes it
  // receives instead of relying on the result.
  EXPECT_FALSE(WriteSpooledPackage(
      stub, header, spooled, [](size_t, const ByteSink&) { return true; }, into, &error));
  EXPECT_EQ(error, "write failed");
}

}  // namespace
}  // namespace package
