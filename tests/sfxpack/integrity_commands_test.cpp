// sfxpack list, verify and extract over the integrity record: the damaged
// head or entry named, a package without a record said plainly (an error
// under --strict), and no entry whose bytes fail their CRC written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/writer/package_image.h"
#include "package/writer/package_writer.h"
#include "sfxpack/sfxpack_test_util.h"
#include "support/package_builder.h"

namespace {

namespace fs = std::filesystem;
using sfxpack_test::ReadFile;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using ::testing::HasSubstr;
using ::testing::Not;

// Three entries that take different paths through the package: one stored as it is, one compressed
// and one empty. The tests refer to them by position, with blockOffsets counting from 0 and
// messages from 1, so a change of order here breaks them.
std::vector<package::EntrySpec> Specs() {
  std::vector<package::EntrySpec> specs(3);
  specs[0].relativePath = "readme.txt";
  specs[0].data = {'h', 'e', 'l', 'l', 'o'};
  specs[1].relativePath = "docs\\manual.txt";
  // 100 lines of 36 bytes make 3600 bytes, repetitive enough for the compressor to have something
  // to do.
  for (int i = 0; i < 100; ++i)
    for (char c : std::string("The path goes north to the bridge.\r\n")) specs[1].data.push_back(c);
  specs[1].compression = package::Compression::Fast;
  specs[2].relativePath = "empty.dat";
  return specs;
}

// Builds the package in memory behind a 200-byte fake stub, with an integrity record unless the
// caller asks for none.
std::vector<uint8_t> Installer(package::Record record = package::Record::With) {
  package::HeaderTexts texts;
  texts.title = "Title";
  return fixture::BuildPackage(fixture::MakeFakeStub(200), texts, Specs(), record);
}

package::PackageImage Image(const std::vector<uint8_t>& file) {
  package::PackageImage image;
  EXPECT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  return image;
}

TEST(SfxpackIntegrity, VerifyChecksEveryBlockAgainstTheRecord) {
  ScratchDir dir;
  WriteBytes(dir / "setup.exe", Installer());
  const auto run = Sfxpack({"verify", (dir / "setup.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("ok, 3 entries"));
  EXPECT_THAT(run.out, HasSubstr("checked against the integrity record (CRC-32)"));
  EXPECT_EQ(run.err, "");
}

// Every case flips one bit in one part of the file and expects the message that names that part.
TEST(SfxpackIntegrity, VerifyNamesTheHeadOrTheEntryWhoseBytesDoNotMatch) {
  const std::vector<uint8_t> good = Installer();
  const package::PackageImage image = Image(good);
  // Without a record the flipped bits that still decode would go unnoticed, and the cases below
  // would fail for the wrong reason.
  ASSERT_TRUE(image.hasRecord);
  const size_t manual = static_cast<size_t>(image.blockOffsets[1]);
  // The offsets count from the start of the file. The entry table begins 1248 bytes into the
  // package, and each of its rows takes 276 bytes, with the path first and the packed size at byte
  // 260. The last case thus hits the third row's size at 1248 + 552 + 260 = 2060. It gets a
  // message of its own, because the sizes no longer add up to where the blocks end.
  struct Case {
    const char* what;
    size_t at;
    const char* message;
  } cases[] = {
      {"stored block", static_cast<size_t>(image.blockOffsets[0]) + 2,
       "entry 1 \"readme.txt\": the data block's bytes do not match the integrity record"},
      // The literal table's last entry: the block still decodes, to other
      // bytes or the same; only its CRC tells.
      {"lwc literal table", manual + 12 + 255,
       "entry 2 \"docs\\manual.txt\": the data block's bytes do not match the integrity record"},
      {"title", image.packageOffset + 1, "head: the head (header, entry count, entry table) does "
                                          "not match its CRC-32"},
      {"header padding", image.packageOffset + 100, "head: the head"},
      {"entry table path", image.packageOffset + 1248 + 2, "head: the head"},
      {"packed size", image.packageOffset + 1248 + 276 * 2 + 260,
       "head: the packed sizes in the entry table do not end the blocks"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy of the good file each time, so that the damage of one case does not carry over to
    // the next.
    std::vector<uint8_t> file = good;
    file[c.at] ^= 0x01;
    WriteBytes(dir / "bad.exe", file);
    const auto run = Sfxpack({"verify", (dir / "bad.exe").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("error: " + std::string(c.message)));
    // A failed check must not also print the line that reports success.
    EXPECT_THAT(run.out, Not(HasSubstr("ok")));
  }
}

TEST(SfxpackIntegrity, APackageWithoutARecordIsSaidPlainlyAndStrictRefusesIt) {
  ScratchDir dir;
  // A package without a record is valid: by default it passes with a warning, and --strict turns
  // the same finding into an error.
  WriteBytes(dir / "old.exe", Installer(package::Record::Without));
  const auto run = Sfxpack({"verify", (dir / "old.exe").string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("warning: no integrity record: only decoding checked"));
  EXPECT_THAT(run.out, HasSubstr("no integrity record"));
  const auto strict = Sfxpack({"verify", "--strict", (dir / "old.exe").string()});
  EXPECT_EQ(strict.code, 1);
  EXPECT_THAT(strict.err, HasSubstr("error: package: no integrity record: only decoding checked"));
  // With a record, --strict changes nothing.
  WriteBytes(dir / "new.exe", Installer());
  EXPECT_EQ(Sfxpack({"verify", "--strict", (dir / "new.exe").string()}).code, 0);
}

TEST(SfxpackIntegrity, ADeclaredRecordThatDoesNotHoldIsAProblemForVerify) {
  std::vector<uint8_t> file = Installer();
  // The record is 32 bytes long and is followed by the file's last 4 bytes; its own CRC is at byte
  // 20. The header still says that a record exists, so this must not be taken for a package that
  // never had one, and verify fails even without --strict.
  file[file.size() - 4 - 32 + 20] ^= 0x01;  // the record's own CRC
  ScratchDir dir;
  WriteBytes(dir / "bad.exe", file);
  const auto run = Sfxpack({"verify", (dir / "bad.exe").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, HasSubstr("the header declares an integrity record, but none that holds"));
  // list reports the damage in its integrity line and still describes the package.
  const auto list = Sfxpack({"list", (dir / "bad.exe").string()});
  EXPECT_THAT(list.out, HasSubstr("integrity:        declared by the header, but damaged"));
}

TEST(SfxpackIntegrity, ListSaysWhetherThereIsARecord) {
  ScratchDir dir;
  WriteBytes(dir / "new.exe", Installer());
  WriteBytes(dir / "old.exe", Installer(package::Record::Without));
  // The empty entry counts as a block too, hence three.
  EXPECT_THAT(Sfxpack({"list", (dir / "new.exe").string()}).out,
              HasSubstr("integrity:        CRC-32 of the head and of 3 block(s); the head matches\n"));
  EXPECT_THAT(Sfxpack({"list", (dir / "old.exe").string()}).out,
              HasSubstr("integrity:        none (only decoding can be checked)\n"));
  // Another builder's program need not have resources sfxpack can read:
  // list says so and goes on.
  EXPECT_THAT(Sfxpack({"list", (dir / "new.exe").string()}).out,
              ::testing::MatchesRegex(".*\nversion:          unknown: the program [^\n]+\n"
                                      "icon:             unknown\ninstall time:.*"));
}

// Each part extracts to a folder of its own, so that a file written by one cannot satisfy or spoil
// the checks of another.
TEST(SfxpackIntegrity, ExtractWritesNoEntryWhoseCrcFails) {
  const std::vector<uint8_t> good = Installer();
  const package::PackageImage image = Image(good);
  ScratchDir dir;
  {  // A damaged stored block: that entry is not written, the others are.
    std::vector<uint8_t> file = good;
    file[static_cast<size_t>(image.blockOffsets[0])] ^= 0x01;
    WriteBytes(dir / "bad.exe", file);
    const auto run = Sfxpack({"extract", (dir / "bad.exe").string(), (dir / "out").string()});
    // The exit code reports the failure even though the other two entries were written.
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("entry 1 \"readme.txt\": the data block's bytes do not match"));
    EXPECT_THAT(run.err, HasSubstr("not written"));
    EXPECT_FALSE(fs::exists(dir / "out/readme.txt"));
    // The backslash in the stored path becomes a folder on disk, and the full length shows that
    // the compressed entry was decoded to its end.
    EXPECT_EQ(ReadFile(dir / "out/docs/manual.txt").size(), Specs()[1].data.size());
    EXPECT_TRUE(fs::exists(dir / "out/empty.dat"));
  }
  {  // A damaged record: written as without one, and said to be damaged, not absent.
    std::vector<uint8_t> file = good;
    // The same damage that makes verify fail. Here the blocks still decode, so extract writes
    // them, warns and ends with 0.
    file[file.size() - 4 - 32 + 20] ^= 0x01;  // the record's own CRC
    WriteBytes(dir / "record.exe", file);
    const auto run = Sfxpack({"extract", (dir / "record.exe").string(), (dir / "out3").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("warning: the header declares an integrity record, but none"));
    EXPECT_THAT(run.err, HasSubstr("only decoding checked"));
    EXPECT_THAT(run.err, Not(HasSubstr("no integrity record")));
    EXPECT_EQ(ReadFile(dir / "out3/readme.txt"), "hello");
  }
  {  // A damaged head: nothing at all is written.
    std::vector<uint8_t> file = good;
    // The byte lies in the title, which has no effect on any entry's data. Extraction stops all
    // the same, since one CRC covers the whole head, including the table that gives the paths and
    // sizes.
    file[image.packageOffset + 3] ^= 0x01;
    WriteBytes(dir / "head.exe", file);
    const auto run = Sfxpack({"extract", (dir / "head.exe").string(), (dir / "out2").string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("error: head: "));
    EXPECT_THAT(run.err, HasSubstr("nothing extracted"));
    // The output folder itself must be absent: the head is checked before anything is created on
    // disk.
    EXPECT_FALSE(fs::exists(dir / "out2"));
  }
}

}  // namespace
