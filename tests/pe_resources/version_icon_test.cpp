// The version resource and the icon file's checks and group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pe_stub_fixture.h"
#include "tools/pe/bytes.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/version_info.h"

namespace {

using testing::HasSubstr;

// Checks the version and icon code from text or file bytes to the resource bytes and back. Version
// numbers are parsed, packed into a version resource and read again, with some fields also checked
// at their raw offsets. Icon files go through ReadIconFile, which judges the structure, then
// CheckIconForEveryTarget, which judges whether the images suit the supported systems;
// MaskFromAlpha and ReplaceIconGroup work on the images so read. Damaged input is made by altering
// or cutting a good file, so that each case has one known fault.
TEST(FourPartVersion, TakesFourNumbersUpTo65535) {
  const struct {
    const char* text;
    bool good;
  } cases[] = {{"1.2.3.4", true},   {"0.0.0.0", true},  {"65535.0.10.65535", true},
               {"01.2.3.4", true},  {"1.2.3", false},   {"1.2.3.4.5", false},
               {"1.2.3.65536", false}, {"1.2..4", false}, {"1.2.3.4 ", false},
               {"a.b.c.d", false},  {"", false},        {"1.2.3.-4", false},
               {"100000.1.1.1", false}};
  for (const auto& c : cases) {
    pe::FourPartVersion v;
    EXPECT_EQ(pe::ParseFourPartVersion(c.text, &v), c.good) << c.text;
  }
  pe::FourPartVersion v;
  ASSERT_TRUE(pe::ParseFourPartVersion("01.2.300.65535", &v));
  // The text is rebuilt from the numbers, so the leading zero of "01" is gone.
  EXPECT_EQ(v.Text(), "1.2.300.65535");
  EXPECT_EQ(v.High(), 0x00010002u);
  // Each half packs two parts as first * 65536 + second: 300 is 0x012C and 65535 is 0xFFFF, which
  // gives 0x012CFFFF.
  EXPECT_EQ(v.Low(), 0x012CFFFFu);
}

TEST(VersionResource, ReadsBackItsStringsFixedPartAndTranslation) {
  pe::VersionInfo info;
  ASSERT_TRUE(pe::ParseFourPartVersion("1.2.3.4", &info.fileVersion));
  info.productVersion = info.fileVersion;
  info.strings = {{"CompanyName", u"森の会社"}, {"FileDescription", u"地図"},
                  {"LegalCopyright", u""}, {"OriginalFilename", u"setup1.exe"}};
  const std::vector<uint8_t> bytes = pe::BuildVersionResource(info);
  EXPECT_EQ(pe::BuildVersionResource(info), bytes);
  // The resource's first word is its own total length, so it must match the size of the vector.
  EXPECT_EQ(pe::Le16(bytes, 0), bytes.size());
  EXPECT_EQ(bytes.size() % 4, 0u);
  pe::VersionInfo back;
  std::string error;
  ASSERT_TRUE(pe::ParseVersionResource(bytes, &back, &error)) << error;
  EXPECT_EQ(back.strings, info.strings);
  EXPECT_EQ(back.fileVersion.Text(), "1.2.3.4");
  EXPECT_EQ(back.productVersion.Text(), "1.2.3.4");
  // The test never sets the language, code page, system or file type, so these four checks pin the
  // defaults of VersionInfo.
  EXPECT_EQ(back.language, 0x0411);
  EXPECT_EQ(back.codePage, 1200);
  EXPECT_EQ(back.fileOs, 4u);
  EXPECT_EQ(back.fileType, 1u);
  // The fixed part where the loader's version functions look for it: after
  // the key "VS_VERSION_INFO" and its padding, at offset 40.
  EXPECT_EQ(pe::Le32(bytes, 40), 0xFEEF04BDu);
  // Three header words take 6 bytes and the 15 characters of the key with their null take 32; 38
  // is padded to 40. The file version lies 8 bytes further on as two values, 1.2 and then 3.4.
  EXPECT_EQ(pe::Le32(bytes, 40 + 8), 0x00010002u);
  EXPECT_EQ(pe::Le32(bytes, 40 + 12), 0x00030004u);
  // The string table is named by the translation, in upper-case hex.
  const std::u16string key = u"041104B0";
  // The key is stored as UTF-16 with the low byte first, so it is spelled out that way before the
  // search. It joins language 0411 and code page 04B0, which is 1200.
  const std::vector<uint8_t> wide = [&] {
    std::vector<uint8_t> w;
    for (char16_t c : key) pe::AppendLe16(w, c);
    return w;
  }();
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end()), bytes.end());
}

TEST(VersionResource, RefusesDamage) {
  const std::vector<uint8_t> good = pe::BuildVersionResource(pe::VersionInfo{});
  // The cuts leave nothing, stop inside the key, stop inside the fixed part that starts at 40, and
  // drop the last two bytes, where only the stored length shows the loss.
  for (size_t cut : {size_t{0}, size_t{10}, size_t{60}, good.size() - 2}) {
    std::vector<uint8_t> b(good.begin(), good.begin() + cut);
    pe::VersionInfo info;
    std::string error;
    EXPECT_FALSE(pe::ParseVersionResource(b, &info, &error)) << cut;
  }
}

using test_support::IconSpec;

TEST(IconFile, NeedsA32And16BitmapThatWindows95CanShowAndNoSmallPng) {
  const struct {
    const char* name;
    std::vector<IconSpec> images;
    const char* error;  // null: accepted
  } cases[] = {
      {"16 colours, both sizes", {{32, 4}, {16, 4}}, nullptr},
      {"256 colours and monochrome", {{16, 1}, {32, 8}}, nullptr},
      {"with 32-bit images and a PNG 256x256 for later systems",
       {{256, 32, true}, {48, 32}, {32, 32}, {32, 8}, {16, 32}, {16, 4}}, nullptr},
      {"no 16x16", {{32, 4}, {48, 8}}, "has no 16x16 bitmap of 1, 4 or 8 bits per pixel"},
      {"the 16x16 only in 32 bits", {{32, 4}, {16, 32}}, "has no 16x16 bitmap"},
      {"no 32x32", {{16, 4}}, "has no 32x32 bitmap"},
      {"neither small size", {{48, 8}, {32, 32}, {16, 32}},
       "has no 32x32 and no 16x16 bitmap of 1, 4 or 8 bits per pixel, which Windows 95 needs "
       "(it has: 48x48 8-bit, 32x32 32-bit, 16x16 32-bit)"},
      {"a PNG 32x32", {{32, 32, true}, {32, 4}, {16, 4}}, "has a PNG-compressed 32x32 image"},
      {"a PNG 16x16", {{32, 4}, {16, 32, true}}, "has a PNG-compressed 16x16 image"},
      // XP's tiles and 98's large icons pick 48x48; only 256x256 is Vista's alone.
      {"a PNG 48x48", {{48, 32, true}, {32, 4}, {16, 4}}, "has a PNG-compressed 48x48 image"},
      {"a PNG 128x128", {{128, 32, true}, {32, 4}, {16, 4}}, "store every image below 256x256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pe::IconImage> images;
    std::string error;
    // Reading must succeed even for the icons refused below: an unsuitable image is not a damaged
    // file.
    ASSERT_TRUE(pe::ReadIconFile(test_support::MakeIconFile(c.images), &images, &error)) << error;
    ASSERT_EQ(images.size(), c.images.size());
    const bool ok = pe::CheckIconForEveryTarget(images, &error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error) {
      EXPECT_THAT(error, HasSubstr(c.error));
    }
  }
}

// A bitmap with a later header (here BITMAPV5HEADER's 124 bytes) is kept,
// but it is not the image Windows 95 shows.
TEST(IconFile, ABitmapWithALaterHeaderDoesNotCountForWindows95) {
  std::vector<uint8_t> file = test_support::MakeIconFile({{32, 4}, {16, 4}});
  // The file starts with a 6-byte header and 16-byte list entries. The second entry is at 22, and
  // its image offset is 12 bytes into it.
  const uint32_t second = pe::Le32(file, 6 + 16 + 12);
  std::vector<uint8_t> image(file.begin() + second, file.end());
  pe::PutLe32(image, 0, 124);
  // The 84 zero bytes go behind the old 40-byte header, so the palette and pixels follow the
  // longer one.
  image.insert(image.begin() + 40, 124 - 40, 0);
  file.resize(second);
  file.insert(file.end(), image.begin(), image.end());
  // The list entry must state the new size. Its offset still holds, because only the last image in
  // the file grew.
  pe::PutLe32(file, 6 + 16 + 8, static_cast<uint32_t>(image.size()));
  std::vector<pe::IconImage> images;
  std::string error;
  ASSERT_TRUE(pe::ReadIconFile(file, &images, &error)) << error;
  EXPECT_FALSE(pe::CheckIconForEveryTarget(images, &error));
  EXPECT_THAT(error, HasSubstr("has no 16x16 bitmap"));
  EXPECT_THAT(error, HasSubstr("16x16 4-bit (a 124-byte header)"));
}

// A 32-bit bitmap of `size` whose left half has alpha `left` and right half
// alpha `right`, its AND mask as given.
pe::IconImage AlphaImage(uint32_t size, uint8_t left, uint8_t right, uint8_t maskByte) {
  std::vector<uint8_t> b;
  pe::AppendLe32(b, 40);
  pe::AppendLe32(b, size);
  // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
  // height.
  pe::AppendLe32(b, size * 2);
  pe::AppendLe16(b, 1);
  pe::AppendLe16(b, 32);
  // Six zero fields complete the header: 16 bytes so far plus 24 make 40.
  for (int i = 0; i < 6; ++i) pe::AppendLe32(b, 0);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) b.insert(b.end(), {10, 20, 30, x < size / 2 ? left : right});
  // Mask rows have one bit per pixel and are padded to 4 bytes. For 48 pixels, (48 + 31) / 32 is
  // 2, so a row takes 8 bytes and the mask 384.
  b.insert(b.end(), (size + 31) / 32 * 4 * size, maskByte);
  pe::IconImage image;
  image.bytes = b;
  std::string error;
  // A file with one image: these 14 bytes and the two values below make 22, which is therefore the
  // image's offset. The size must stay below 256 to fit its byte.
  std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, static_cast<uint8_t>(size), static_cast<uint8_t>(size),
                               0, 0, 1, 0, 32, 0};
  pe::AppendLe32(file, static_cast<uint32_t>(b.size()));
  pe::AppendLe32(file, 22);
  file.insert(file.end(), b.begin(), b.end());
  std::vector<pe::IconImage> read;
  // Going through the reader fills the image's other fields as for a real file; the hand-made
  // image above has only its bytes.
  EXPECT_TRUE(pe::ReadIconFile(file, &read, &error)) << error;
  return read.empty() ? image : read[0];
}

TEST(IconFile, A32BitImageWithAnEmptyMaskGetsItsMaskFromAlpha) {
  // 48 pixels wide: rows of 8 mask bytes (6 used, 2 padding).
  std::vector<pe::IconImage> images = {AlphaImage(48, 0, 255, 0), AlphaImage(32, 100, 200, 0),
                                       AlphaImage(16, 0, 255, 0x0F), AlphaImage(24, 0, 0, 0)};
  // These are copies, taken first because MaskFromAlpha changes the images in place.
  const std::vector<uint8_t> keptMask = images[2].bytes, noAlpha = images[3].bytes;
  // The result names just the images that were changed, in their order.
  EXPECT_EQ(pe::MaskFromAlpha(&images), (std::vector<std::string>{"48x48 32-bit", "32x32 32-bit"}));
  // The 48x48: the left 24 pixels masked in every row, the right ones and
  // the row's padding not.
  const size_t mask48 = 40 + 48 * 48 * 4;
  // The first and the last row show that the whole height is covered with the right row length.
  for (size_t y : {size_t{0}, size_t{47}}) {
    const uint8_t* row = images[0].bytes.data() + mask48 + y * 8;
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
  }
  // The 32x32: alpha 100 is less than half opaque, 200 is more.
  const uint8_t* row32 = images[1].bytes.data() + 40 + 32 * 32 * 4;
  EXPECT_EQ(std::vector<uint8_t>(row32, row32 + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
  // A mask that is there, and an image without alpha, stay as they are.
  EXPECT_EQ(images[2].bytes, keptMask);
  // With alpha 0 everywhere, a mask made from it would hide the whole image, so such alpha counts
  // as absent.
  EXPECT_EQ(images[3].bytes, noAlpha);
}

TEST(IconFile, RefusesAFileThatIsNoIconOrIsCutShort) {
  const std::vector<uint8_t> good = test_support::MakeIconFile({{32, 4}, {16, 4}});
  std::vector<uint8_t> wrongType = good;
  // The word at offset 2 is the file's type: 1 for icons, 2 for cursors.
  wrongType[2] = 2;  // a cursor file
  std::vector<uint8_t> past = good;
  pe::PutLe32(past, 6 + 12, static_cast<uint32_t>(good.size()));  // first image at the end
  // The list is cut at 20 bytes, 2 short of the first entry's end at 22. The last case loses a
  // single byte, so the bound on an image's end must be exact.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  } cases[] = {
      {"empty", {}, "is not an icon file"},
      {"a cursor", wrongType, "is not an icon file"},
      {"cut in its list", std::vector<uint8_t>(good.begin(), good.begin() + 20), "cut short"},
      {"an image past the end", past, "outside the file"},
      {"cut in the last image", std::vector<uint8_t>(good.begin(), good.end() - 1), "outside the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pe::IconImage> images;
    std::string error;
    EXPECT_FALSE(pe::ReadIconFile(c.file, &images, &error));
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

TEST(IconGroup, ReplacesTheGroupAndItsImagesKeepingOtherIcons) {
  pe::ResourceTree tree = test_support::StubLikeResources();
  using pe::ResourceName;
  tree[ResourceName::Id(pe::kTypeIcon)][ResourceName::Id(5)][0x0411] = {{7, 7}, 0};  // another group's
  std::vector<pe::IconImage> images;
  std::string error;
  ASSERT_TRUE(pe::ReadIconFile(test_support::MakeIconFile({{256, 32, true}, {32, 8}, {16, 4}}),
                               &images, &error));
  pe::ReplaceIconGroup(&tree, 128, images, 0x0409);
  // The call asked for language 0x0409, yet the group is looked up under 0x0411.
  const pe::ResourceData* group = pe::FindResource(tree, ResourceName::Id(pe::kTypeGroupIcon),
                                                   ResourceName::Id(128), 0x0411);
  ASSERT_NE(group, nullptr);  // the old group's language kept
  std::vector<pe::GroupEntry> entries;
  ASSERT_TRUE(pe::ParseIconGroup(group->bytes, &entries));
  ASSERT_EQ(entries.size(), 3u);
  // The new images are numbered from 1 in file order, and none may take 5, which the other group
  // uses.
  const struct {
    uint32_t size;
    uint16_t bits, id;
  } expected[] = {{256, 32, 1}, {32, 8, 2}, {16, 4, 3}};
  for (size_t i = 0; i < 3; ++i) {
    // An icon group has one byte for the width and stores 256 as 0, so the parser must turn that
    // back into 256.
    EXPECT_EQ(entries[i].width, expected[i].size);
    EXPECT_EQ(entries[i].height, expected[i].size);
    EXPECT_EQ(entries[i].bitCount, expected[i].bits);
    EXPECT_EQ(entries[i].id, expected[i].id);
    const pe::ResourceData* image = pe::FindResource(tree, ResourceName::Id(pe::kTypeIcon),
                                                     ResourceName::Id(entries[i].id), 0x0411);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bytes, images[i].bytes);
    EXPECT_EQ(entries[i].bytes, images[i].bytes.size());
  }
  // The count also shows that the replaced group's own images do not linger in the tree.
  EXPECT_EQ(tree[ResourceName::Id(pe::kTypeIcon)].size(), 4u);  // three new, one other
  EXPECT_TRUE(tree[ResourceName::Id(pe::kTypeIcon)].count(ResourceName::Id(5)));
}

}  // namespace
