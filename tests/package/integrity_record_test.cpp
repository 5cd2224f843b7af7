// The integrity record: the record as the writer lays it out and the
// package image finds it, and the cases where bytes that look like a record
// are not one, or a record and its head disagree. (The CRC-32 itself:
// crc32_test.cpp.)
#include "package/integrity_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/crc32.h"
#include "package/writer/package_image.h"
#include "package/writer/package_writer.h"
#include "support/package_builder.h"

namespace {

using namespace package;
using fixture::BuildPackage;
using fixture::SetEntryCount;
using fixture::MakeFakeStub;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<EntrySpec> Entries() {
  std::vector<EntrySpec> specs(3);
  specs[0].relativePath = "a.txt";
  specs[0].data = Bytes("stored text");
  specs[1].relativePath = "Data\\big.dat";
  specs[1].data = std::vector<uint8_t>(5000, 'q');
  specs[1].compression = Compression::Fast;
  specs[2].relativePath = "empty.dat";  // a zero-length block
  return specs;
}

HeaderTexts Texts() {
  HeaderTexts t;
  t.title = "Title";
  t.hostProductKey = "Host";
  return t;
}

PackageImage Read(const std::vector<uint8_t>& file) {
  PackageImage image;
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::Ok);
  return image;
}

TEST(IntegrityRecord, WriterPutsItBeforeTheTrailerAndTheImageFindsIt) {
  const std::vector<uint8_t> file = BuildPackage(MakeFakeStub(300), Texts(), Entries());
  const PackageImage image = Read(file);
  ASSERT_TRUE(image.hasRecord);
  EXPECT_EQ(image.headMismatch, HeadMismatch::None);
  EXPECT_EQ(image.record.entryCount, 3u);
  EXPECT_EQ(image.record.packageOffset, 300u);
  EXPECT_EQ(image.record.recordOffset, image.blocksEnd);
  EXPECT_EQ(image.record.recordLength, 3u * 4u + 32u);
  EXPECT_EQ(image.blocksEnd + image.record.recordLength + 4, file.size());
  EXPECT_EQ(image.DataEnd(), image.blocksEnd);
  EXPECT_EQ(std::memcmp(file.data() + file.size() - 12, "SFXCRC32", 8), 0);
  // The head CRC covers the header, count and table exactly as in the file.
  EXPECT_EQ(image.record.headCrc,
            Crc32(0, file.data() + 300, kPackageHeaderSize + 4 + 3 * kEntrySize));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.blockCrcs[i],
              Crc32(0, file.data() + image.blockOffsets[i], image.entries[i].packedSize));
  }
  EXPECT_EQ(image.entries[2].packedSize, 0u);
  EXPECT_EQ(image.blockCrcs[2], 0u);  // the CRC of no bytes
  // The record's own CRC: block CRCs and the footer up to the CRC field.
  const size_t record = static_cast<size_t>(image.record.recordOffset);
  EXPECT_EQ(image.record.recordCrc, Crc32(0, file.data() + record, 3 * 4 + 20));
}

TEST(IntegrityRecord, WithoutRecordTheBlocksEndAtTheTrailerAsBefore) {
  const std::vector<uint8_t> file =
      BuildPackage(MakeFakeStub(300), Texts(), Entries(), Record::Without);
  const PackageImage image = Read(file);
  EXPECT_FALSE(image.hasRecord);
  EXPECT_EQ(image.blocksEnd + 4, file.size());
  EXPECT_EQ(image.DataEnd(), image.blocksEnd);
  // The same head and blocks as with a record, but for the header's mark;
  // only the record is missing.
  EXPECT_FALSE(HeaderDeclaresRecord(image.header));
  std::vector<uint8_t> with = BuildPackage(MakeFakeStub(300), Texts(), Entries());
  ASSERT_EQ(with.size(), file.size() + 3 * 4 + 32);
  EXPECT_EQ(std::memcmp(with.data() + 300 + 1192, "CRC1", 4), 0);
  std::memset(with.data() + 300 + 1192, 0, 4);
  EXPECT_TRUE(std::equal(file.begin(), file.end() - 4, with.begin()));
}

// The footer's recognition from its 32 bytes, for the edge cases of place
// and length.
TEST(IntegrityRecord, FooterRecognitionNeedsSignatureLengthAndPlace) {
  HeadFacts head;
  head.packageOffset = 200;
  head.entryCount = 2;
  head.blocksEnd = 1000;
  head.headCrc = 0x12345678u;
  const uint32_t crcs[2] = {1, 2};
  std::vector<uint8_t> record(IntegrityRecordLength(2));
  WriteIntegrityRecord(head, crcs, record.data());
  const uint8_t* footer = record.data() + 8;
  const uint64_t fileLength = 1000 + record.size() + 4;

  IntegrityFooter f;
  ASSERT_TRUE(ParseIntegrityFooter(footer, fileLength, &f));
  EXPECT_TRUE(RecordChecksumHolds(f, footer, record.data()));
  EXPECT_EQ(BlockCrcAt(record.data(), 1), 2u);
  EXPECT_EQ(CompareWithHead(f, head), HeadMismatch::None);

  // Too short a file for a footer and a trailer; a file whose length puts
  // the record elsewhere than it says.
  EXPECT_EQ(IntegrityFooterOffset(35), 0u);
  EXPECT_EQ(IntegrityFooterOffset(100), 64u);
  EXPECT_FALSE(ParseIntegrityFooter(footer, 35, &f));
  EXPECT_FALSE(ParseIntegrityFooter(footer, fileLength + 1, &f));
  EXPECT_FALSE(ParseIntegrityFooter(footer, fileLength - 1, &f));
  EXPECT_FALSE(ParseIntegrityFooter(footer, 36, &f));  // the record would start before the file

  struct Case {
    const char* what;
    size_t at;  // byte of the footer changed
  } cases[] = {{"head CRC", 0},        {"entry count", 4},  {"package offset", 8},
               {"record offset", 12},  {"record length", 16}, {"record CRC", 20},
               {"signature", 24},      {"signature end", 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = record;
    bad[8 + c.at] ^= 0x01;
    IntegrityFooter g;
    // Either the footer alone is refused or the record's own CRC is.
    const bool recognised = ParseIntegrityFooter(bad.data() + 8, fileLength, &g) &&
                            RecordChecksumHolds(g, bad.data() + 8, bad.data());
    EXPECT_FALSE(recognised);
  }
  {  // A damaged block CRC: the record's own CRC no longer holds.
    std::vector<uint8_t> bad = record;
    bad[5] ^= 0x80;
    IntegrityFooter g;
    ASSERT_TRUE(ParseIntegrityFooter(bad.data() + 8, fileLength, &g));
    EXPECT_FALSE(RecordChecksumHolds(g, bad.data() + 8, bad.data()));
  }
}

TEST(IntegrityRecord, ARecordAndAHeadThatDisagreeAreNamed) {
  HeadFacts head;
  head.packageOffset = 200;
  head.entryCount = 2;
  head.blocksEnd = 1000;
  head.headCrc = 7;
  const uint32_t crcs[2] = {1, 2};
  std::vector<uint8_t> record(IntegrityRecordLength(2));
  WriteIntegrityRecord(head, crcs, record.data());
  IntegrityFooter f;
  ASSERT_TRUE(ParseIntegrityFooter(record.data() + 8, 1000 + record.size() + 4, &f));
  struct Case {
    const char* what;
    HeadFacts head;
    HeadMismatch mismatch;
  } cases[] = {
      {"package offset", {201, 2, 1000, 7}, HeadMismatch::PackageOffset},
      {"entry count", {200, 3, 1000, 7}, HeadMismatch::EntryCount},
      {"blocks end", {200, 2, 999, 7}, HeadMismatch::BlocksEnd},
      {"head CRC", {200, 2, 1000, 8}, HeadMismatch::HeadCrc},
      {"all agree", {200, 2, 1000, 7}, HeadMismatch::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompareWithHead(f, c.head), c.mismatch);
  }
}

TEST(IntegrityRecord, ARecordClaimingAnotherCountThanTheTableIsAMismatch) {
  // A count of 2 written over a table of 3; the record describes the 3
  // entries there are.
  std::vector<uint8_t> file = BuildPackage(MakeFakeStub(300), Texts(), Entries());
  ASSERT_FALSE(file.empty());
  SetEntryCount(&file, 2);
  const PackageImage image = Read(file);
  ASSERT_TRUE(image.hasRecord);
  EXPECT_EQ(image.entryCount, 2u);
  EXPECT_EQ(image.record.entryCount, 3u);
  EXPECT_EQ(image.headMismatch, HeadMismatch::EntryCount);
}

// A package without a record whose last block ends with what looks like a
// record: the signature alone, or a whole record that holds, copied from
// another package. Neither is taken for this package's record.
TEST(IntegrityRecord, ALastBlockEndingLikeARecordIsNotOne) {
  const std::vector<uint8_t> other = BuildPackage(MakeFakeStub(300), Texts(), Entries());
  const PackageImage otherImage = Read(other);
  ASSERT_TRUE(otherImage.hasRecord);
  const std::vector<uint8_t> otherRecord(other.end() - 4 - otherImage.record.recordLength,
                                         other.end() - 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  } cases[] = {
      {"signature", Bytes("some text, then SFXCRC32")},
      {"footer-sized", std::vector<uint8_t>(other.end() - 36, other.end() - 4)},
      {"a whole record of another package", otherRecord},
  };
  for (const Case& c : cases) {
    for (Compression method : {Compression::None, Compression::Fast}) {
      SCOPED_TRACE(std::string(c.what) + (method == Compression::None ? ", stored" : ", lwc"));
      std::vector<EntrySpec> specs = Entries();
      specs.back().data = c.tail;
      specs.back().compression = Compression::None;
      specs.front().compression = method;
      const std::vector<uint8_t> file =
          BuildPackage(MakeFakeStub(300), Texts(), specs, Record::Without);
      ASSERT_EQ(std::memcmp(file.data() + file.size() - 4 - c.tail.size(), c.tail.data(),
                            c.tail.size()),
                0);
      const PackageImage image = Read(file);
      EXPECT_FALSE(image.hasRecord);
      EXPECT_EQ(image.headMismatch, HeadMismatch::None);
      EXPECT_EQ(image.DataEnd(), image.blocksEnd);
    }
  }
}

TEST(IntegrityRecord, TooShortAFileHasNoRecord) {
  // Files shorter than a footer and a trailer, and files whose last bytes
  // hold the signature without room for the rest of a record.
  for (size_t size : {size_t{0}, size_t{4}, size_t{35}, size_t{36}, size_t{40}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> file(size, 0);
    if (size >= 12) std::memcpy(file.data() + size - 12, "SFXCRC32", 8);
    uint8_t footer[32] = {};
    if (size >= 36) std::memcpy(footer, file.data() + size - 36, 32);
    IntegrityFooter f;
    EXPECT_FALSE(ParseIntegrityFooter(footer, size, &f));
    PackageImage image;
    ReadPackageImage(file.data(), file.size(), &image);
    EXPECT_FALSE(image.hasRecord);
  }
}

// Every single byte of a package changed in turn: the image refuses the
// file, or the record refuses the head, or the changed block's CRC fails,
// or (a byte of the record itself) there is no record and everything else
// is whole. Never a whole-looking package with a wrong byte.
TEST(IntegrityRecord, EveryChangedByteIsCaughtOrLeavesTheContentWhole) {
  const std::vector<uint8_t> good = BuildPackage(MakeFakeStub(150), Texts(), Entries());
  const PackageImage goodImage = Read(good);
  const size_t recordAt = static_cast<size_t>(goodImage.record.recordOffset);
  int refused = 0, headMismatch = 0, blockMismatch = 0, recordLost = 0;
  for (size_t at = goodImage.packageOffset; at < good.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> file = good;
    file[at] ^= 0x20;
    PackageImage image;
    if (ReadPackageImage(file.data(), file.size(), &image) != ImageStatus::Ok) {
      ++refused;
      continue;
    }
    if (image.hasRecord && image.headMismatch != HeadMismatch::None) {
      EXPECT_TRUE(at < goodImage.firstBlockOffset || at >= good.size() - 4);
      ++headMismatch;
      continue;
    }
    const size_t markAt = goodImage.packageOffset + 1192;
    if ((at >= recordAt && at < good.size() - 4) || (at >= markAt && at < markAt + 4)) {
      EXPECT_FALSE(image.hasRecord);
      ++recordLost;
      continue;
    }
    ASSERT_TRUE(image.hasRecord);
    // A changed block byte: that block's CRC fails, the others hold.
    ASSERT_GE(at, goodImage.firstBlockOffset);
    ASSERT_LT(at, recordAt);
    int failing = 0;
    for (size_t i = 0; i < image.entryCount; ++i) {
      std::vector<uint8_t> block(file.begin() + image.blockOffsets[i],
                                 file.begin() + image.blockOffsets[i] + image.entries[i].packedSize);
      if (!BlockCrcHolds(image, i, block)) ++failing;
    }
    EXPECT_EQ(failing, 1);
    ++blockMismatch;
  }
  // Every region was hit.
  EXPECT_GT(headMismatch, 1500);
  EXPECT_GT(blockMismatch, 20);
  EXPECT_EQ(recordLost, 3 * 4 + 32 + 4);
  EXPECT_GT(refused, 0);
}

}  // namespace
