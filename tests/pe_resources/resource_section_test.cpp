// The resource section's reader and writer, and the image with its
// resource section replaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pe_stub_fixture.h"
#include "tools/pe/bytes.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_info.h"

namespace {

using pe::ResourceName;

ResourceName Named(const std::u16string& text) { return ResourceName{0, text}; }

// The fixture's tree with names as well as numbers, two languages, a code page.
pe::ResourceTree MixedTree() {
  pe::ResourceTree tree = test_support::StubLikeResources();
  tree[Named(u"PACKAGEDATA")][Named(u"ONE")][0x0409] = {{1, 2, 3}, 0};
  tree[Named(u"PACKAGEDATA")][ResourceName::Id(7)][0x0409] = {{4}, 1252};
  tree[Named(u"PACKAGEDATA")][ResourceName::Id(7)][0x0411] = {{}, 0};
  tree[Named(u"AAA")][Named(u"ONE")][0] = {{9, 9, 9, 9, 9}, 0};
  return tree;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The real stub, when the Windows build has made it.
std::vector<uint8_t> RealStub() {
  const std::filesystem::path stub =
      std::filesystem::path(PROJECT_SOURCE_DIR) / "build/windows/app/installer-stub.exe";
  return std::filesystem::is_regular_file(stub) ? ReadAll(stub) : std::vector<uint8_t>{};
}

TEST(ResourceSection, WritesWhatItReadsAndTheSameTreeGivesTheSameBytes) {
  const pe::ResourceTree tree = MixedTree();
  const std::vector<uint8_t> bytes = pe::BuildResourceSection(tree, 0x5000);
  EXPECT_EQ(pe::BuildResourceSection(tree, 0x5000), bytes);
  pe::ResourceTree back;
  std::string error;
  ASSERT_TRUE(pe::ParseResourceSection(bytes, 0x5000, &back, &error)) << error;
  EXPECT_EQ(back, tree);
  // Names come before numbers in each directory, as the loader searches them.
  EXPECT_EQ(pe::Le16(bytes, 12), 2);  // named types
  EXPECT_EQ(pe::Le16(bytes, 14), 5);  // numbered types
  EXPECT_NE(pe::Le32(bytes, 16) & 0x80000000u, 0u);       // "AAA"
  EXPECT_NE(pe::Le32(bytes, 16 + 8) & 0x80000000u, 0u);   // "PACKAGEDATA"
  EXPECT_EQ(pe::Le32(bytes, 16 + 16), pe::kTypeIcon);     // then 3, 5, 6, 14, 24
}

// One resource: the root at 0 (its entry at 16), the type's directory at 24
// (entry at 40), the name's at 48 (entry at 64), the data entry at 72.
TEST(ResourceSection, RefusesDamagedDirectoriesWithoutReadingPastThem) {
  pe::ResourceTree one;
  one[ResourceName::Id(pe::kTypeDialog)][ResourceName::Id(102)][0x0411] = {{1, 2, 3, 4}, 0};
  const std::vector<uint8_t> good = pe::BuildResourceSection(one, 0x5000);
  ASSERT_EQ(pe::Le32(good, 72), 0x5000u + 88);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"cut inside the root", [](std::vector<uint8_t>& b) { b.resize(20); }, "entries run past"},
      {"a type directory past the end",
       [](std::vector<uint8_t>& b) { pe::PutLe32(b, 20, 0x80000000u | 0xFFFF0u); },
       "directory lies outside"},
      {"a type name past the end",
       [](std::vector<uint8_t>& b) { pe::PutLe32(b, 16, 0x80000000u | 0xFFFF0u); },
       "name lies outside"},
      {"data where a directory belongs", [](std::vector<uint8_t>& b) { pe::PutLe32(b, 20, 72); },
       "three levels"},
      {"a directory where data belongs",
       [](std::vector<uint8_t>& b) { pe::PutLe32(b, 68, 0x80000000u | 24); }, "three levels"},
      {"a data block past the section",
       [](std::vector<uint8_t>& b) { pe::PutLe32(b, 76, static_cast<uint32_t>(b.size())); },
       "data lies outside"},
      {"a data block before the section", [](std::vector<uint8_t>& b) { pe::PutLe32(b, 72, 0x4FF0); },
       "data lies outside"},
  };
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(pe::ParseResourceSection(good, 0x5000, &tree, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(pe::ParseResourceSection(bytes, 0x5000, &tree, &error));
    EXPECT_THAT(error, testing::HasSubstr(c.message));
  }
}

// A crafted section whose entries all lead to one directory, or whose
// leaves all name one data block, would be copied once per leaf (1,000 x
// 1,000 leaves of 20 KB is 20 GB from a few kilobytes): it is refused.
TEST(ResourceSection, RefusesASectionThatFansOut) {
  struct Case {
    const char* name;
    uint32_t names, languages, dataBytes;
    bool oneNameDirectory;
    const char* message;
  };
  const Case cases[] = {
      // A million leaves of a small block: the tree itself would fan out.
      {"every name entry leads to one directory", 1000, 1000, 16, true, "more than one entry"},
      {"every leaf names one data block", 40, 100, 20 * 1024, false,
       "more than the section holds"},
      {"both, as a crafted stub has it", 1000, 1000, 20 * 1024, true,
       "more than the section holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> section = test_support::MakeFanOutResourceSection(
        0x5000, c.names, c.languages, c.dataBytes, c.oneNameDirectory);
    ASSERT_LT(section.size(), 64u * 1024);
    pe::ResourceTree tree;
    std::string error;
    EXPECT_FALSE(pe::ParseResourceSection(section, 0x5000, &tree, &error));
    EXPECT_THAT(error, testing::HasSubstr("the section fans out"));
    EXPECT_THAT(error, testing::HasSubstr(c.message));
  }
  // The same shapes without the fan-out are sound and read whole: two
  // names of two languages, one block each.
  pe::ResourceTree small;
  for (uint16_t name : {1, 2})
    for (uint16_t language : {0x0409, 0x0411})
      small[ResourceName::Id(10)][ResourceName::Id(name)][language] = {
          std::vector<uint8_t>(20 * 1024, static_cast<uint8_t>(name + language)), 0};
  pe::ResourceTree back;
  std::string error;
  ASSERT_TRUE(pe::ParseResourceSection(pe::BuildResourceSection(small, 0x5000), 0x5000, &back,
                                       &error))
      << error;
  EXPECT_EQ(back, small);
}

// The grown section changes the header fields that describe it and nothing
// before it; the checksum field is left for the whole file.
TEST(ImageResources, AGrownResourceSectionUpdatesTheHeaderAndMovesNothingElse) {
  const std::vector<uint8_t> stub = test_support::MakeStubWithResources();
  pe::PeLayout before;
  std::string error;
  ASSERT_TRUE(pe::ReadPeLayout(stub, &before, &error)) << error;
  pe::ResourceTree tree;
  ASSERT_TRUE(pe::ReadImageResources(stub, &tree, &error)) << error;
  tree[ResourceName::Id(pe::kTypeVersion)][ResourceName::Id(1)][0x0411] = {
      std::vector<uint8_t>(0x1800, 0x5A), 0};
  std::vector<uint8_t> out;
  ASSERT_TRUE(pe::WriteImageResources(stub, tree, &out, &error)) << error;

  pe::PeLayout after;
  ASSERT_TRUE(pe::ReadPeLayout(out, &after, &error)) << error;
  const pe::Section& r0 = before.sections[before.resourceSection];
  const pe::Section& r1 = after.sections[after.resourceSection];
  EXPECT_EQ(r1.rawOffset, r0.rawOffset);
  EXPECT_EQ(r1.virtualAddress, r0.virtualAddress);
  EXPECT_GT(r1.virtualSize, 0x1800u);
  EXPECT_EQ(r1.rawSize, pe::AlignUp(r1.virtualSize, 0x200));
  EXPECT_EQ(out.size(), r1.rawOffset + size_t{r1.rawSize});
  const size_t opt = after.optionalHeader;
  EXPECT_EQ(pe::Le32(out, opt + 56), pe::AlignUp(r1.virtualAddress + r1.virtualSize, 0x1000));
  EXPECT_EQ(pe::Le32(out, opt + 8), pe::Le32(stub, opt + 8) + r1.rawSize - r0.rawSize);
  EXPECT_EQ(pe::Le32(out, opt + 96 + 20), r1.virtualSize);
  EXPECT_EQ(after.checksum, before.checksum);
  // Everything before the section but those fields is as it was.
  std::vector<uint8_t> head(out.begin(), out.begin() + r0.rawOffset);
  for (size_t field : {opt + 8, opt + 56, opt + 96 + 20, r1.headerOffset + 8, r1.headerOffset + 16})
    pe::PutLe32(head, field, pe::Le32(stub, field));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), stub.begin()));
  pe::ResourceTree back;
  ASSERT_TRUE(pe::ReadImageResources(out, &back, &error)) << error;
  EXPECT_EQ(back, tree);
}

// The real stub: its resources read back whole, written again unchanged,
// and its linker-made checksum agrees with ours.
TEST(ImageResources, TheRealStubsResourcesRoundTripAndItsChecksumAgrees) {
  const std::vector<uint8_t> stub = RealStub();
  if (stub.empty()) GTEST_SKIP() << "no Windows build of the stub";
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(pe::ReadImageResources(stub, &tree, &error)) << error;
  for (uint16_t type : {pe::kTypeDialog, pe::kTypeString, pe::kTypeGroupIcon, pe::kTypeManifest})
    EXPECT_TRUE(tree.count(ResourceName::Id(type))) << type;
  std::vector<uint8_t> out;
  ASSERT_TRUE(pe::WriteImageResources(stub, tree, &out, &error)) << error;
  pe::ResourceTree back;
  ASSERT_TRUE(pe::ReadImageResources(out, &back, &error)) << error;
  EXPECT_EQ(back, tree);
  pe::PeLayout layout;
  ASSERT_TRUE(pe::ReadPeLayout(stub, &layout, &error));
  pe::PeChecksum checksum(layout.checksumOffset);
  checksum.Add(stub.data(), stub.size());
  EXPECT_EQ(checksum.Finish(), layout.checksum);
}

TEST(PeChecksum, GivesTheSameSumInPiecesAndCountsAnOddLastByte) {
  const std::vector<uint8_t> stub = test_support::MakeStubWithResources();
  pe::PeLayout layout;
  std::string error;
  ASSERT_TRUE(pe::ReadPeLayout(stub, &layout, &error));
  pe::PeChecksum whole(layout.checksumOffset);
  whole.Add(stub.data(), stub.size());
  pe::PeChecksum pieces(layout.checksumOffset);
  for (size_t at = 0; at < stub.size(); at += 7)
    pieces.Add(stub.data() + at, std::min<size_t>(7, stub.size() - at));
  EXPECT_EQ(pieces.Finish(), whole.Finish());
  EXPECT_EQ(whole.Finish(), layout.checksum);  // the fixture stores the sum
  // Words summed with end-around carry, plus the length: 0xFFFF + 0x0002
  // folds to 0x0002; the odd byte 0x03 is a word of its own.
  const uint8_t bytes[] = {0xFF, 0xFF, 0x02, 0x00, 0x03};
  pe::PeChecksum small(100);
  small.Add(bytes, sizeof bytes);
  EXPECT_EQ(small.Finish(), 0x0002u + 0x0003u + 5u);
}

}  // namespace
