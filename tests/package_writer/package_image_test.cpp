// The package writer and the package image reader, against each other and
// against the installer's acceptance rules.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "lwc/decoder/lwc_decoder.h"
#include "lwc/little_endian.h"
#include "package/writer/package_image.h"
#include "package/writer/package_writer.h"
#include "support/package_fixture.h"

namespace package {
namespace {

using fixture::BuildPackage;
using fixture::Damage;
using fixture::Entry;
using fixture::GetTrailer;
using fixture::MakeDamaged;
using fixture::MakeFakeStub;
using fixture::RawEntry;
using fixture::SetTrailer;

std::vector<uint8_t> Bytes(const std::string& s) { return fixture::ToBytes(s); }

std::vector<uint8_t> Compressible(size_t size) {
  std::vector<uint8_t> data(size);
  const char* text = "The forest path goes north to the old stone bridge. ";
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(text[i % std::strlen(text)]);
  return data;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>(seed >> 23);
  }
  return data;
}

HeaderTexts SampleTexts() {
  HeaderTexts t = fixture::PackageTexts("デモ追加データ", "一行目\r\n二行目", "DemoAddon1",
                                        "DemoHost", "DemoMaker");
  t.programText = "Tools\\Viewer.exe";
  t.argumentText = " /quiet";
  return t;
}

std::vector<EntrySpec> SampleEntries() {
  std::vector<EntrySpec> specs;
  specs.push_back(Entry("readme.txt", Bytes("stored bytes")));
  specs.push_back(Entry("データ\\説明書.txt", Compressible(5000), Compression::Best));
  specs.push_back(Entry("empty.dat", {}, Compression::Best));  // empty data is stored anyway
  // Reserved bits of the flags ride along.
  specs.push_back(
      Entry("skipped\\old.dat", Bytes("not installed"), Compression::None, kSkipFlag | 0x00000042u));
  specs.push_back(Entry("noise.bin", Noise(700, 7), Compression::Fast));  // does not shrink: stored
  specs[4].reserved = 0xDEADBEEFu;
  return specs;
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& block) {
  uint32_t size = 0;
  if (lwc::ReadHeader(block.data(), block.size(), &size) != lwc::kOk) return {};
  std::vector<uint8_t> out(size);
  if (lwc::DecodeInto(block.data(), block.size(), out.data(), size) != lwc::kOk) return {};
  return out;
}

TEST(PackageWriter, RoundTripsThroughTheImageFromMemoryAndStream) {
  const std::vector<uint8_t> stub = MakeFakeStub(300);
  const std::vector<EntrySpec> specs = SampleEntries();
  const std::vector<uint8_t> file = BuildPackage(stub, SampleTexts(), specs);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
  EXPECT_EQ(GetTrailer(file), 300u);

  PackageImage fromMemory, fromStream;
  ASSERT_EQ(ReadPackageImage(file.data(), file.size(), &fromMemory), ImageStatus::Ok);
  std::istringstream stream(std::string(file.begin(), file.end()));
  ASSERT_EQ(ReadPackageImage(stream, &fromStream), ImageStatus::Ok);

  for (const PackageImage* image : {&fromMemory, &fromStream}) {
    EXPECT_EQ(image->packageOffset, 300u);
    EXPECT_EQ(image->entryCount, specs.size());
    EXPECT_EQ(image->firstBlockOffset, 300u + 1248u + 276u * specs.size());
    EXPECT_EQ(image->blocksEnd, image->DataEnd());
    EXPECT_STREQ(image->header.title, "デモ追加データ");
    EXPECT_STREQ(image->header.description, "一行目\r\n二行目");
    EXPECT_STREQ(image->header.programText, "Tools\\Viewer.exe");
    EXPECT_STREQ(image->header.argumentText, " /quiet");
    EXPECT_STREQ(image->header.hostProductKey, "DemoHost");
    EXPECT_STREQ(image->header.makerKey, "DemoMaker");
    EXPECT_STREQ(image->header.packageId, "DemoAddon1");
    // The first reserved field carries the integrity record's mark.
    EXPECT_EQ(std::memcmp(image->header.reserved1, "CRC1", 4), 0);
    for (uint8_t b : image->header.reserved2) EXPECT_EQ(b, 0);
  }

  const PackageImage& image = fromStream;
  for (size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(specs[i].relativePath);
    const PackageEntry& e = image.entries[i];
    EXPECT_EQ(FieldText(e.relativePath, sizeof e.relativePath), specs[i].relativePath);
    EXPECT_EQ(e.flags, specs[i].flags);
    EXPECT_EQ(e.reserved, specs[i].reserved);
    EXPECT_EQ(e.size, specs[i].data.size());
    ASSERT_TRUE(image.BlockInFile(i));
    std::vector<uint8_t> block;
    ASSERT_TRUE(ReadBlock(stream, image, i, &block));
    EXPECT_EQ(block.size(), e.packedSize);
    if (i == 1) {
      EXPECT_FALSE(e.IsStored());
      EXPECT_LT(e.packedSize, e.size);
      EXPECT_EQ(Expand(block), specs[i].data);
    } else {
      EXPECT_TRUE(e.IsStored());
      EXPECT_EQ(block, specs[i].data);
    }
  }
  EXPECT_TRUE(image.entries[3].IsSkipped());
}

TEST(PackageWriter, SameInputGivesTheSameBytes) {
  const auto a = BuildPackage(MakeFakeStub(200), SampleTexts(), SampleEntries());
  const auto b = BuildPackage(MakeFakeStub(200), SampleTexts(), SampleEntries());
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

TEST(PackageWriter, BlocksAreStoredUnlessStrictlyShorter) {
  // Whatever the input, a block is either the data itself (size == packed)
  // or an LWC block shorter than the data, so the installer never takes a
  // compressed block for a stored one.
  for (size_t size : {1u, 2u, 3u, 100u, 268u, 269u, 300u, 4096u}) {
    for (const auto& data : {Noise(size, static_cast<uint32_t>(size)), Compressible(size)}) {
      for (Compression level : {Compression::Fast, Compression::Best}) {
        uint32_t sizeField = 0;
        const auto block = MakeBlock(data.data(), data.size(), level, &sizeField);
        SCOPED_TRACE(size);
        EXPECT_EQ(sizeField, data.size());
        if (block.size() == data.size()) {
          EXPECT_EQ(block, data);
        } else {
          ASSERT_LT(block.size(), data.size());
          EXPECT_EQ(Expand(block), data);
        }
      }
    }
  }
  uint32_t sizeField = 99;
  EXPECT_TRUE(MakeBlock(nullptr, 0, Compression::Best, &sizeField).empty());
  EXPECT_EQ(sizeField, 0u);
}

TEST(PackageWriter, DataThatLooksLikeAnLwcBlockIsStoredAsIs) {
  const EntrySpec spec =
      Entry("magic.bin", Bytes("LWC\x1A and then some bytes that are not a block at all"));
  BuiltEntry built;
  ASSERT_TRUE(MakeEntry(spec, &built));
  EXPECT_TRUE(built.entry.IsStored());
  EXPECT_EQ(built.block, spec.data);
}

TEST(PackageWriter, DamagedEntriesAreWrittenAsGiven) {
  // A block that is no LWC block and a size field that does not go with it:
  // the writer writes the record and block as they are.
  const std::vector<uint8_t> file =
      BuildPackage(MakeFakeStub(200), PackageHeader{},
                   std::vector<BuiltEntry>{RawEntry("bad.dat", Bytes("LWC\x1A"), 1234)});
  PackageImage image;
  ASSERT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::Ok);
  ASSERT_EQ(image.entryCount, 1u);
  EXPECT_STREQ(image.entries[0].relativePath, "bad.dat");
  EXPECT_EQ(image.entries[0].packedSize, 4u);
  EXPECT_EQ(image.entries[0].size, 1234u);
  std::vector<uint8_t> block;
  std::istringstream in(std::string(file.begin(), file.end()));
  ASSERT_TRUE(ReadBlock(in, image, 0, &block));
  EXPECT_EQ(block, Bytes("LWC\x1A"));
}

TEST(PackageWriter, RefusesWhatTheFieldsCannotHold) {
  EntrySpec spec;
  spec.relativePath = std::string(259, 'a');
  BuiltEntry built;
  EXPECT_TRUE(MakeEntry(spec, &built));
  spec.relativePath = std::string(260, 'a');
  std::string error;
  EXPECT_FALSE(MakeEntry(spec, &built, &error));
  EXPECT_NE(error.find("259"), std::string::npos);

  struct Case {
    std::string HeaderTexts::*member;
    size_t width;
    const char* name;
  };
  const Case cases[] = {
      {&HeaderTexts::title, kTitleWidth, "title"},
      {&HeaderTexts::description, kDescriptionWidth, "description"},
      {&HeaderTexts::programText, kProgramWidth, "program"},
      {&HeaderTexts::argumentText, kArgumentsWidth, "arguments"},
      {&HeaderTexts::hostProductKey, kHostProductKeyWidth, "host_product_key"},
      {&HeaderTexts::makerKey, kMakerKeyWidth, "maker_key"},
      {&HeaderTexts::packageId, kPackageIdWidth, "package_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderTexts texts;
    PackageHeader header;
    texts.*c.member = std::string(c.width - 1, 'x');
    EXPECT_TRUE(MakeHeader(texts, &header));
    texts.*c.member = std::string(c.width, 'x');
    std::string bad;
    EXPECT_FALSE(MakeHeader(texts, &header, &bad));
    EXPECT_EQ(bad, c.name);
  }
}

TEST(PackageWriter, RefusesAStubThatGivesAnOffsetOf100OrLess) {
  PackageHeader header;
  ASSERT_TRUE(MakeHeader(HeaderTexts{}, &header));
  std::vector<BuiltEntry> entries(1);
  const EntrySpec spec = Entry("a", Bytes("a"));
  ASSERT_TRUE(MakeEntry(spec, &entries[0]));
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_FALSE(AssemblePackage(MakeFakeStub(100), header, entries, &file, &error));
  EXPECT_TRUE(file.empty());
  EXPECT_NE(error.find("100"), std::string::npos);
  ASSERT_TRUE(AssemblePackage(MakeFakeStub(101), header, entries, &file, &error));
  EXPECT_EQ(GetTrailer(file), 101u);
}

// The reading rules, on one good package and its damaged copies.
TEST(PackageImage, AcceptsAndRefusesAsTheInstallerDoes) {
  const std::vector<uint8_t> good = BuildPackage(MakeFakeStub(400), SampleTexts(), SampleEntries());
  ASSERT_FALSE(good.empty());
  struct Case {
    Damage damage;
    ImageStatus expected;
  };
  const Case cases[] = {
      {Damage::OffsetIs100, ImageStatus::OffsetTooSmall},
      {Damage::OffsetBeyondFile, ImageStatus::OffsetBeyondFile},
      {Damage::OffsetAtFileLength, ImageStatus::HeaderPastEnd},
      {Damage::EntryCountZero, ImageStatus::EntryCountZero},
      {Damage::TableRunsPastEnd, ImageStatus::TablePastEnd},
      {Damage::HeaderRunsPastEnd, ImageStatus::HeaderPastEnd},
      {Damage::TitleUnterminated, ImageStatus::HeaderTextUnterminated},
      {Damage::EntryPathUnterminated, ImageStatus::EntryPathUnterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.damage));
    const std::vector<uint8_t> bad = MakeDamaged(good, c.damage);
    EXPECT_EQ(bad.size(), good.size());
    PackageImage image;
    EXPECT_EQ(ReadPackageImage(bad.data(), bad.size(), &image), c.expected);
    std::istringstream stream(std::string(bad.begin(), bad.end()));
    EXPECT_EQ(ReadPackageImage(stream, &image), c.expected);
  }
}

TEST(PackageImage, OffsetBoundaries) {
  // 101 passes with a good header and table; 100 does not.
  std::vector<EntrySpec> one(1);
  one[0].relativePath = "a.txt";
  one[0].data = Bytes("a");
  std::vector<uint8_t> file = BuildPackage(MakeFakeStub(101), HeaderTexts{}, one);
  ASSERT_FALSE(file.empty());
  PackageImage image;
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::Ok);
  EXPECT_EQ(image.entryCount, 1u);
  EXPECT_STREQ(image.header.title, "");
  EXPECT_STREQ(image.header.hostProductKey, "");

  SetTrailer(&file, 100);
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::OffsetTooSmall);

  // An offset exactly at the end of the file passes the offset tests but
  // leaves no header; one byte further is beyond the file.
  SetTrailer(&file, static_cast<uint32_t>(file.size()));
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::HeaderPastEnd);
  SetTrailer(&file, static_cast<uint32_t>(file.size() + 1));
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::OffsetBeyondFile);

  // A table that ends exactly at the end of the file is still whole.
  std::vector<uint8_t> bare = MakeFakeStub(200);
  std::vector<uint8_t> head(kPackageHeaderSize + 4 + kEntrySize, 0);
  package::StoreLe32(&head[kPackageHeaderSize], 1);
  bare.insert(bare.end(), head.begin(), head.end());
  // The trailer is the last 4 bytes of the entry record (its flags field).
  package::StoreLe32(&bare[bare.size() - 4], 200);
  EXPECT_EQ(ReadPackageImage(bare.data(), bare.size(), &image), ImageStatus::Ok);
  bare.pop_back();
  package::StoreLe32(&bare[bare.size() - 4], 200);
  EXPECT_EQ(ReadPackageImage(bare.data(), bare.size(), &image), ImageStatus::TablePastEnd);
}

TEST(PackageImage, FilesWithoutAPackage) {
  PackageImage image;
  const std::vector<uint8_t> tiny = {1, 2, 3};
  EXPECT_EQ(ReadPackageImage(tiny.data(), tiny.size(), &image), ImageStatus::TooShort);
  // A program whose last bytes happen to hold a small number or a large one.
  std::vector<uint8_t> program = MakeFakeStub(5000);
  package::StoreLe32(&program[program.size() - 4], 7);
  EXPECT_EQ(ReadPackageImage(program.data(), program.size(), &image), ImageStatus::OffsetTooSmall);
  package::StoreLe32(&program[program.size() - 4], 0xFFFFFFF0u);
  EXPECT_EQ(ReadPackageImage(program.data(), program.size(), &image),
            ImageStatus::OffsetBeyondFile);
  // A huge entry count is refused before any table is allocated.
  std::vector<uint8_t> file = BuildPackage(MakeFakeStub(150), HeaderTexts{}, SampleEntries());
  package::StoreLe32(&file[150 + kPackageHeaderSize], 0xFFFFFFFFu);
  EXPECT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::TablePastEnd);
}

TEST(PackageImage, BlockPastTheEndIsLocatedButNotRead) {
  std::vector<uint8_t> file = BuildPackage(MakeFakeStub(150), HeaderTexts{}, SampleEntries());
  // Make the last entry's packed size reach past the trailer.
  const size_t last = 150 + kPackageHeaderSize + 4 + kEntrySize * 4;
  package::StoreLe32(&file[last + 260], package::LoadLe32(&file[last + 260]) + 1);
  PackageImage image;
  ASSERT_EQ(ReadPackageImage(file.data(), file.size(), &image), ImageStatus::Ok);
  EXPECT_TRUE(image.BlockInFile(3));
  EXPECT_FALSE(image.BlockInFile(4));
  std::istringstream stream(std::string(file.begin(), file.end()));
  std::vector<uint8_t> block;
  EXPECT_FALSE(ReadBlock(stream, image, 4, &block));
  EXPECT_TRUE(ReadBlock(stream, image, 3, &block));
  EXPECT_EQ(block, Bytes("not installed"));
}

// Mutated packages: whatever the bytes, both readers agree, stay inside the
// file, and accept only what the rules accept.
TEST(PackageImage, MemoryAndStreamReadersAgreeOnMutatedFiles) {
  const std::vector<uint8_t> good = BuildPackage(MakeFakeStub(120), SampleTexts(), SampleEntries());
  ASSERT_FALSE(good.empty());
  const size_t countAt = 120 + kPackageHeaderSize;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  size_t accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> file = good;
    switch (next() % 4) {
      case 0:  // a new trailer
        SetTrailer(&file, next() % (file.size() + 64));
        break;
      case 1:  // a new entry count
        package::StoreLe32(&file[countAt], next() % 64);
        break;
      case 2:  // cut the file short, keeping a trailer
        file.resize(next() % file.size());
        if (file.size() >= 4) SetTrailer(&file, next() % (file.size() + 8));
        break;
      default:  // a few random bytes anywhere
        for (int k = 0; k < 4; ++k) file[next() % file.size()] = static_cast<uint8_t>(next());
    }
    PackageImage fromMemory, fromStream;
    const ImageStatus a = ReadPackageImage(file.data(), file.size(), &fromMemory);
    std::istringstream stream(std::string(file.begin(), file.end()));
    const ImageStatus b = ReadPackageImage(stream, &fromStream);
    ASSERT_EQ(a, b) << "round " << round;
    if (a != ImageStatus::Ok) continue;
    ++accepted;
    ASSERT_GE(fromMemory.packageOffset, 101u);
    ASSERT_LE(fromMemory.firstBlockOffset, file.size());
    ASSERT_NE(fromMemory.entries, nullptr);
    ASSERT_EQ(std::memcmp(fromMemory.entries.get(), fromStream.entries.get(),
                          fromMemory.entryCount * sizeof(PackageEntry)),
              0);
    for (size_t i = 0; i < fromStream.entryCount; ++i) {
      std::vector<uint8_t> block;
      const bool read = ReadBlock(stream, fromStream, i, &block);
      ASSERT_EQ(read, fromStream.BlockInFile(i));
      if (read && !block.empty()) {
        ASSERT_EQ(0, std::memcmp(block.data(), file.data() + fromStream.blockOffsets[i], block.size()));
      }
    }
  }
  EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace package
