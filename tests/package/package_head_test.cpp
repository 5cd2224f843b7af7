// The one reader of the package head, over a byte source that records what
// it is asked for: only the program's DOS header (whose PE header offset,
// here, lies beyond the file: no PE header, so no signature) and the head
// are read, exactly the DOS header's, the trailer's, the header's, the
// count's and the table's bytes, in that order; a refused head reads no
// further than the rule that refused it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "package/byte_source.h"
#include "package/package_head.h"
#include "package/writer/package_writer.h"
#include "support/package_builder.h"

namespace package {
namespace {
using fixture::BuildPackage;
using fixture::MakeFakeStub;
using fixture::MakeDamaged;
using fixture::Damage;

using Read = std::pair<uint64_t, uint32_t>;  // offset, size

class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const std::vector<uint8_t>& file) : memory_(file.data(), file.size()) {}
  bool Length(uint64_t* length) override { return memory_.Length(length); }
  bool ReadAt(uint64_t offset, void* out, uint32_t size) override {
    reads.emplace_back(offset, size);
    return memory_.ReadAt(offset, out, size);
  }
  std::vector<Read> reads;

 private:
  MemorySource memory_;
};

std::vector<uint8_t> ThreeEntryPackage(size_t stubSize) {
  HeaderTexts texts;
  texts.title = "Title";
  std::vector<EntrySpec> specs(3);
  specs[0].relativePath = "a.txt";
  specs[0].data = std::vector<uint8_t>(5000, 'a');
  specs[1].relativePath = "Data\\b.txt";
  specs[1].data = std::vector<uint8_t>(300, 'b');
  specs[2].relativePath = "c.txt";
  return BuildPackage(MakeFakeStub(stubSize), texts, specs);
}

TEST(PackageHead, ReadsOnlyTheDosHeaderAndTheHead) {
  const std::vector<uint8_t> file = ThreeEntryPackage(700);
  ASSERT_FALSE(file.empty());
  RecordingSource source(file);
  PackageHead head;
  ASSERT_EQ(ReadPackageHead(source, &head), HeadStatus::Ok);
  const uint64_t length = file.size();
  const std::vector<Read> expected = {
      {0, 64},
      {length - kTrailerSize, kTrailerSize},
      {700, kPackageHeaderSize},
      {700 + kPackageHeaderSize, kEntryCountSize},
      {700 + kPackageHeaderSize + kEntryCountSize, 3 * kEntrySize},
  };
  EXPECT_EQ(source.reads, expected);
  EXPECT_EQ(head.fileLength, length);
  EXPECT_EQ(head.packageOffset, 700u);
  EXPECT_STREQ(head.header.title, "Title");
  ASSERT_EQ(head.entryCount, 3u);
  ASSERT_NE(head.entries, nullptr);
  EXPECT_STREQ(head.entries[1].relativePath, "Data\\b.txt");
  EXPECT_EQ(head.firstBlockOffset, 700u + 1248u + 3u * 276u);
}

TEST(PackageHead, ARefusedHeadReadsNoFurtherThanItsRule) {
  const std::vector<uint8_t> good = ThreeEntryPackage(400);
  ASSERT_FALSE(good.empty());
  const struct {
    Damage damage;
    HeadStatus status;
    size_t reads;  // DOS header and trailer; + header and count; + table
  } cases[] = {
      {Damage::OffsetIs100, HeadStatus::OffsetTooSmall, 2},
      {Damage::OffsetBeyondFile, HeadStatus::OffsetBeyondFile, 2},
      {Damage::HeaderRunsPastEnd, HeadStatus::HeaderPastEnd, 2},
      {Damage::EntryCountZero, HeadStatus::EntryCountZero, 4},
      {Damage::TitleUnterminated, HeadStatus::HeaderTextUnterminated, 4},
      {Damage::TableRunsPastEnd, HeadStatus::TablePastEnd, 4},
      {Damage::EntryPathUnterminated, HeadStatus::EntryPathUnterminated, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.damage));
    const std::vector<uint8_t> bad = MakeDamaged(good, c.damage);
    RecordingSource source(bad);
    PackageHead head;
    EXPECT_EQ(ReadPackageHead(source, &head), c.status);
    EXPECT_EQ(source.reads.size(), c.reads);
    EXPECT_EQ(head.entries, nullptr);
  }
}

// The writer cannot make a package the reader refuses for its texts: each
// text at its longest still ends inside its field, and one byte more is
// refused by the writer itself.
TEST(PackageHead, TheLongestTextsTheWriterTakesAreAccepted) {
  HeaderTexts texts;
  texts.title = std::string(kTitleWidth - 1, 't');
  texts.description = std::string(kDescriptionWidth - 1, 'd');
  texts.programText = std::string(kProgramWidth - 1, 'p');
  texts.argumentText = std::string(kArgumentsWidth - 1, 'a');
  texts.hostProductKey = std::string(kHostProductKeyWidth - 1, 'h');
  texts.makerKey = std::string(kMakerKeyWidth - 1, 'm');
  texts.packageId = std::string(kPackageIdWidth - 1, 'i');
  std::vector<EntrySpec> specs(1);
  specs[0].relativePath = std::string(kRelativePathWidth - 1, 'n');
  const std::vector<uint8_t> file = BuildPackage(MakeFakeStub(200), texts, specs);
  ASSERT_FALSE(file.empty());
  MemorySource source(file.data(), file.size());
  PackageHead head;
  EXPECT_EQ(ReadPackageHead(source, &head), HeadStatus::Ok);

  texts.title += 't';
  EXPECT_TRUE(BuildPackage(MakeFakeStub(200), texts, specs).empty());
  texts.title.pop_back();
  specs[0].relativePath += 'n';
  EXPECT_TRUE(BuildPackage(MakeFakeStub(200), texts, specs).empty());
}

}  // namespace
}  // namespace package
