// The manifest's [installer] table, and what sfxpack build makes of it: the
// installer's version resource and icon, the stub's other resources kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "package/writer/package_image.h"
#include "sfxpack_test_util.h"
#include "support/pe_stub_fixture.h"
#include "tools/pe/bytes.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/version_info.h"
#include "tools/sfxpack/manifest/manifest.h"

namespace sfxpack {
namespace {

using pe::ResourceName;
using sfxpack_test::ReadBytes;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;
using ::testing::HasSubstr;

const char kFiles[] = "\n[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n";

bool Parse(const ScratchDir& dir, const std::string& toml, PackagePlan* plan, Diagnostics* d) {
  WriteFile(dir / "a.txt", "a");
  return ParseManifest(toml + kFiles, dir.path(), "m.toml", plan, d);
}

TEST(InstallerTable, DefaultsAndGivenKeys) {
  ScratchDir dir;
  PackagePlan plan;
  Diagnostics d;
  ASSERT_TRUE(Parse(dir, u8"maker_key = \"森の会社\"\n", &plan, &d));
  EXPECT_EQ(plan.installer.company, u8"森の会社");
  EXPECT_EQ(plan.installer.version.Text(), "0.0.0.0");
  EXPECT_EQ(plan.installer.copyright, "");
  EXPECT_TRUE(plan.installer.iconImages.empty());

  WriteBytes(dir / "icons/addon.ico", test_support::MakeIconFile({{32, 4}, {16, 4}, {256, 32, true}}));
  ASSERT_TRUE(Parse(dir,
                    u8"maker_key = \"M\"\n[installer]\ncompany = \"\xC3\x9Cn\xC3\xAF" u8"code 会社\"\n"
                    u8"version = \"2.10.0.7\"\ncopyright = \"\xC2\xA9 2026 森\"\nicon = \"icons/addon.ico\"\n",
                    &plan, &d))
      << (d.errors.empty() ? "" : d.errors[0]);
  // Characters that code page 932 lacks are fine: the texts are UTF-16.
  EXPECT_EQ(plan.installer.company, u8"\xC3\x9Cn\xC3\xAF" u8"code 会社");
  EXPECT_EQ(plan.installer.version.Text(), "2.10.0.7");
  EXPECT_EQ(plan.installer.copyright, u8"\xC2\xA9 2026 森");
  EXPECT_EQ(plan.installer.iconImages.size(), 3u);

  // The longest text: 255 UTF-16 units, however many bytes in UTF-8.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += u8"森";
  ASSERT_TRUE(Parse(dir, "[installer]\ncompany = \"" + longest + "\"\n", &plan, &d));
  EXPECT_EQ(plan.installer.company, longest);
}

TEST(InstallerTable, RefusedValuesNameTheirLine) {
  ScratchDir dir;
  WriteBytes(dir / "no16.ico", test_support::MakeIconFile({{32, 4}, {48, 8}}));
  WriteBytes(dir / "png32.ico", test_support::MakeIconFile({{32, 32, true}, {16, 4}}));
  WriteBytes(dir / "png48.ico", test_support::MakeIconFile({{48, 32, true}, {32, 4}, {16, 4}}));
  WriteFile(dir / "text.ico", "not an icon");
  const struct {
    const char* name;
    std::string toml;
    std::string error;
  } cases[] = {
      {"a three-part version", "[installer]\nversion = \"1.2.3\"\n",
       "m.toml:2: [installer]: version '1.2.3' must be four numbers from 0 to 65535 joined by dots"},
      {"a part over 65535", "[installer]\n\nversion = \"1.2.3.70000\"\n",
       "m.toml:3: [installer]: version '1.2.3.70000' must be four numbers"},
      {"a number, not a string", "[installer]\nversion = 1\n", "m.toml:2: [installer]: version must be a string"},
      {"an unknown key", "[installer]\nicons = \"a.ico\"\n", "m.toml:2: [installer]: unknown key 'icons'"},
      {"a company on two lines", "[installer]\ncompany = \"a\\nb\"\n",
       "m.toml:2: [installer]: company must be one line"},
      {"not a table", "installer = \"x\"\n", "m.toml:1: installer: must be a table"},
      {"a copyright too long", "[installer]\ncopyright = \"" + std::string(256, 'c') + "\"\n",
       "m.toml:2: [installer]: copyright is 256 UTF-16 units long; the version resource takes at "
       "most 255"},
      {"a missing icon", "[installer]\nicon = \"none.ico\"\n",
       "m.toml:2: [installer]: icon 'none.ico' cannot be read"},
      {"no icon file", "[installer]\nicon = \"text.ico\"\n",
       "m.toml:2: [installer]: icon 'text.ico' is not an icon file"},
      {"no 16x16", "[installer]\nicon = \"no16.ico\"\n",
       "m.toml:2: [installer]: icon 'no16.ico' has no 16x16 bitmap of 1, 4 or 8 bits per pixel, "
       "which Windows 95 needs (it has: 32x32 4-bit, 48x48 8-bit)"},
      {"a PNG 32x32", "[installer]\nicon = \"png32.ico\"\n",
       "m.toml:2: [installer]: icon 'png32.ico' has a PNG-compressed 32x32 image"},
      {"a PNG 48x48", "[installer]\nicon = \"png48.ico\"\n",
       "m.toml:2: [installer]: icon 'png48.ico' has a PNG-compressed 48x48 image, which Windows "
       "95 to XP cannot draw and may pick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackagePlan plan;
    Diagnostics d;
    EXPECT_FALSE(Parse(dir, c.toml, &plan, &d));
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_THAT(d.errors[0], HasSubstr(c.error));
  }
}

// A built installer: its version resource, its icon, and the stub's other
// resources and code as they were.
TEST(InstallerResources, TheBuildWritesVersionAndIconAndKeepsTheRest) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteBytes(dir / "addon.ico", test_support::MakeIconFile({{256, 32, true}, {32, 8}, {16, 4}}));
  const std::vector<uint8_t> stub = test_support::MakeStubWithResources();
  WriteBytes(dir / "stub.exe", stub);
  WriteFile(dir / "m.toml", std::string(u8"title = \"森の地図\\n第二弾\"\nmaker_key = \"Maker\"\n") +
                                u8"[installer]\nversion = \"1.2.3.4\"\ncopyright = \"\xC2\xA9 森\"\n"
                                u8"icon = \"addon.ico\"\n" + kFiles);
  const auto run = Sfxpack({"build", (dir / "m.toml").string(), "-o", (dir / u8"アドオン1.exe").string(),
                            "--stub", (dir / "stub.exe").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<uint8_t> file = ReadBytes(dir / u8"アドオン1.exe");
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  // The rewritten stub (its sections whole 512-byte units), before the
  // fewer than 8 zero bytes that make the file's length a multiple of 8.
  const std::vector<uint8_t> installer(file.begin(),
                                       file.begin() + image.packageOffset / 512 * 512);

  pe::ResourceTree before, after;
  std::string error;
  ASSERT_TRUE(pe::ReadImageResources(stub, &before, &error)) << error;
  ASSERT_TRUE(pe::ReadImageResources(installer, &after, &error)) << error;

  const pe::ResourceData* version =
      pe::FindResource(after, ResourceName::Id(pe::kTypeVersion), ResourceName::Id(1), 0x0411);
  ASSERT_NE(version, nullptr);
  pe::VersionInfo info;
  ASSERT_TRUE(pe::ParseVersionResource(version->bytes, &info, &error)) << error;
  const std::vector<std::pair<std::string, std::u16string>> strings = {
      {"CompanyName", u"Maker"},           {"FileDescription", u"森の地図"},
      {"FileVersion", u"1.2.3.4"},         {"LegalCopyright", u"© 森"},
      {"OriginalFilename", u"アドオン1.exe"}, {"ProductName", u"森の地図 第二弾"},
      {"ProductVersion", u"1.2.3.4"}};
  EXPECT_EQ(info.strings, strings);
  EXPECT_EQ(info.fileVersion.High(), 0x00010002u);
  EXPECT_EQ(info.productVersion.Low(), 0x00030004u);

  const pe::ResourceData* group =
      pe::FindResource(after, ResourceName::Id(pe::kTypeGroupIcon), ResourceName::Id(128), 0x0411);
  ASSERT_NE(group, nullptr);
  std::vector<pe::GroupEntry> entries;
  ASSERT_TRUE(pe::ParseIconGroup(group->bytes, &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].width, 256u);
  EXPECT_EQ(entries[1].width, 32u);
  EXPECT_EQ(entries[1].bitCount, 8);
  EXPECT_EQ(entries[2].width, 16u);
  EXPECT_EQ(after[ResourceName::Id(pe::kTypeIcon)].size(), 3u);

  // Everything else byte for byte: dialogs, strings, manifest.
  for (uint16_t type : {pe::kTypeDialog, pe::kTypeString, pe::kTypeManifest})
    EXPECT_EQ(after[ResourceName::Id(type)], before[ResourceName::Id(type)]) << type;
  EXPECT_EQ(after.size(), before.size() + 1);  // the version resource

  // The code section is where it was, unchanged; the checksum covers the file.
  pe::PeLayout stubLayout, layout;
  ASSERT_TRUE(pe::ReadPeLayout(stub, &stubLayout, &error));
  ASSERT_TRUE(pe::ReadPeLayout(installer, &layout, &error)) << error;
  const pe::Section& code = stubLayout.sections[0];
  EXPECT_TRUE(std::equal(stub.begin() + code.rawOffset, stub.begin() + code.rawOffset + code.rawSize,
                         installer.begin() + code.rawOffset));
  pe::PeChecksum checksum(layout.checksumOffset);
  checksum.Add(file.data(), file.size());
  EXPECT_EQ(checksum.Finish(), layout.checksum);
  EXPECT_NE(layout.checksum, stubLayout.checksum);

  // list shows both, from the manifest and read back from the installer.
  const auto planned = Sfxpack({"list", (dir / "m.toml").string()});
  ASSERT_EQ(planned.code, 0) << planned.err;
  EXPECT_THAT(planned.out, HasSubstr(std::string(u8"\ninstaller: version 1.2.3.4; company "
                                                 u8"\"Maker\"; copyright \"© 森\"; icon 256x256 "
                                                 u8"PNG, 32x32 8-bit, 16x16 4-bit\n")));
  const auto listed = Sfxpack({"list", (dir / u8"アドオン1.exe").string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(std::string(u8"signature:        none\n"
                                                u8"version:          1.2.3.4\n"
                                                u8"  CompanyName:      \"Maker\"\n"
                                                u8"  FileDescription:  \"森の地図\"\n"
                                                u8"  FileVersion:      \"1.2.3.4\"\n"
                                                u8"  LegalCopyright:   \"© 森\"\n"
                                                u8"  OriginalFilename: \"アドオン1.exe\"\n"
                                                u8"  ProductName:      \"森の地図 第二弾\"\n"
                                                u8"  ProductVersion:   \"1.2.3.4\"\n"
                                                u8"icon:             256x256 PNG, 32x32 8-bit, "
                                                u8"16x16 4-bit\n"
                                                u8"install time:")));
}

// A 32-bit image whose AND mask is empty reaches the installer with a mask
// made from its alpha channel, so that the systems that draw it without
// alpha do not draw its transparent half as a square.
TEST(InstallerResources, A32BitImageWithAnEmptyMaskGetsOneFromItsAlpha) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteBytes(dir / "alpha.ico",
             test_support::MakeIconFile({{32, 32, false, true}, {32, 4}, {16, 4}}));
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
  WriteFile(dir / "m.toml", std::string("title = \"t\"\n[installer]\nicon = \"alpha.ico\"\n") + kFiles);
  const auto run = Sfxpack({"build", (dir / "m.toml").string(), "-o", (dir / "setup.exe").string(),
                            "--stub", (dir / "stub.exe").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<uint8_t> file = ReadBytes(dir / "setup.exe");
  package::PackageImage installer;
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &installer),
            package::ImageStatus::Ok);
  pe::ResourceTree tree;
  std::string error;
  ASSERT_TRUE(pe::ReadImageResources(
      std::vector<uint8_t>(file.begin(), file.begin() + installer.packageOffset / 512 * 512), &tree,
      &error))
      << error;
  const pe::ResourceData* group =
      pe::FindResource(tree, ResourceName::Id(pe::kTypeGroupIcon), ResourceName::Id(128), 0x0411);
  ASSERT_NE(group, nullptr);
  std::vector<pe::GroupEntry> entries;
  ASSERT_TRUE(pe::ParseIconGroup(group->bytes, &entries));
  ASSERT_EQ(entries[0].bitCount, 32);
  const pe::ResourceData* image = pe::FindResource(tree, ResourceName::Id(pe::kTypeIcon),
                                                   ResourceName::Id(entries[0].id), 0x0411);
  ASSERT_NE(image, nullptr);
  const size_t mask = 40 + 32 * 32 * 4;
  ASSERT_EQ(image->bytes.size(), mask + 4 * 32);
  for (size_t row = 0; row < 32; ++row)
    EXPECT_EQ(std::vector<uint8_t>(image->bytes.begin() + mask + 4 * row,
                                   image->bytes.begin() + mask + 4 * row + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}))
        << row;
}

}  // namespace
}  // namespace sfxpack
