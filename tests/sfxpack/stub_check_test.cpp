// The stub that build puts in front of the package must be what the
// installer stub is: a PE32 program for the i386 and the Windows GUI
// subsystem. Anything else is refused before a file is read, by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "lwc/little_endian.h"
#include "package/writer/package_writer.h"
#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"
#include "tools/pe/pe_image.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::Outcome;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;

std::vector<uint8_t> With16(std::vector<uint8_t> stub, size_t at, uint16_t value) {
  stub[at] = static_cast<uint8_t>(value);
  stub[at + 1] = static_cast<uint8_t>(value >> 8);
  return stub;
}

std::vector<uint8_t> MzOnly() {
  std::vector<uint8_t> stub(4096, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  return stub;
}

TEST(StubCheck, OnlyA32BitWindowsGuiProgramForTheI386IsTaken) {
  std::vector<uint8_t> elf = fixture::MakePeStub(4096);
  elf[0] = 0x7F;
  elf[1] = 'E';
  std::vector<uint8_t> dos = fixture::MakePeStub(4096);
  dos[4] = 'N';  // "NE", a 16-bit program's header, where "PE" would be
  std::vector<uint8_t> outside = fixture::MakePeStub(4096);
  package::StoreLe32(&outside[0x3C], 4090);  // the PE header would run past the end
  struct Case {
    const char* what;
    std::vector<uint8_t> stub;
    const char* problem;  // empty: taken
  };
  const Case cases[] = {
      {"a stub-shaped image", test_support::MakeStubWithResources(), ""},
      {"an ELF program", elf, "has no 'MZ' at its start: it is not a Windows program"},
      {"MZ and nothing else", MzOnly(),
       "has no PE header (an MS-DOS program, or a damaged one): it is not a 32-bit Windows "
       "program"},
      {"a 16-bit program", dos,
       "has no PE header (an MS-DOS program, or a damaged one): it is not a 32-bit Windows "
       "program"},
      {"a header past the end", outside,
       "has no PE header (an MS-DOS program, or a damaged one): it is not a 32-bit Windows "
       "program"},
      {"x64", With16(fixture::MakePeStub(4096), 4 + 4, 0x8664),
       "is a Windows program for machine 0x8664, not for the i386 (0x14C) that the installer "
       "runs on"},
      {"PE32+", With16(fixture::MakePeStub(4096), 4 + 24, 0x20B),
       "has the optional header magic 0x20B (PE32+, a 64-bit program), not 0x10B (PE32, a "
       "32-bit program)"},
      {"a DLL", With16(fixture::MakePeStub(4096), 4 + 22, 0x2102), "is a DLL or an object file, not a program"},
      {"an object file", With16(fixture::MakePeStub(4096), 4 + 22, 0x0100),
       "is a DLL or an object file, not a program"},
      {"a console program", With16(fixture::MakePeStub(4096), 4 + 24 + 68, 3),
       "is for subsystem 3 (a console program), not 2 (a Windows GUI program, as the installer "
       "is)"},
      {"a driver", With16(fixture::MakePeStub(4096), 4 + 24 + 68, 1),
       "is for subsystem 1, not 2 (a Windows GUI program, as the installer is)"},
  };
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "m.toml", "[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n");
  const std::string stub = (dir / "stub.exe").string();
  const std::string setup = (dir / "setup.exe").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "stub.exe", c.stub);
    const Outcome run = Sfxpack({"build", (dir / "m.toml").string(), "-o", setup, "--stub", stub});
    if (*c.problem == '\0') {
      EXPECT_EQ(run.code, 0) << run.err;
    } else {
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "sfxpack: error: stub '" + stub + "' " + c.problem +
                             "; give installer-stub.exe as the stub\n");
      EXPECT_FALSE(fs::exists(setup));
    }
    fs::remove(setup);
  }
}

// A stub whose resource section fans out (every name entry leading to one
// directory of 1,000 leaves that all name one 20 KB block) is refused at
// once as damaged, nothing written; the real stub carrying such a section
// too, where the Windows build has made it.
TEST(StubCheck, AResourceSectionThatFansOutIsRefusedAsDamaged) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> stubs = {
      {"a stub-shaped image", test_support::MakeStubWithResources()}};
  const fs::path real = fs::path(SFXPACK_DEMO_DIR) / "../build/windows/app/installer-stub.exe";
  if (fs::is_regular_file(real)) stubs.emplace_back("the real stub", sfxpack_test::ReadBytes(real));
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "m.toml", "[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n");
  const std::string stub = (dir / "stub.exe").string();
  const std::string setup = (dir / "setup.exe").string();
  for (const auto& [what, image] : stubs) {
    SCOPED_TRACE(what);
    pe::PeLayout layout;
    std::string error;
    ASSERT_TRUE(pe::ReadPeLayout(image, &layout, &error)) << error;
    const uint32_t rva = layout.sections[layout.resourceSection].virtualAddress;
    std::vector<uint8_t> crafted;
    ASSERT_TRUE(pe::WriteImageResourceSection(
        image, test_support::MakeFanOutResourceSection(rva, 1000, 1000, 20 * 1024, true), &crafted,
        &error))
        << error;
    WriteBytes(dir / "stub.exe", crafted);
    const Outcome run = Sfxpack({"build", (dir / "m.toml").string(), "-o", setup, "--stub", stub});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "sfxpack: error: stub '" + stub +
                           "' has damaged resources: the resources' data add up to more than the "
                           "section holds (the section fans out); give installer-stub.exe as the "
                           "stub\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "m.toml", "stub.exe"}));
  }
}

// The real stub, where the Windows build has made it, is taken; a console
// program of the same build (lwc.exe) is not.
TEST(StubCheck, TheRealStubIsTakenAndAConsoleProgramOfTheSameBuildIsNot) {
  const fs::path windows = fs::path(SFXPACK_DEMO_DIR) / "../build/windows";
  const fs::path real = windows / "app/installer-stub.exe";
  const fs::path console = windows / "tools/lwc/lwc.exe";
  if (!fs::is_regular_file(real) || !fs::is_regular_file(console))
    GTEST_SKIP() << "no Windows build beside this one";
  ScratchDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "m.toml", "[[file]]\nsource = \"a.txt\"\npath = \"a.txt\"\n");
  const std::string setup = (dir / "setup.exe").string();
  EXPECT_EQ(Sfxpack({"build", (dir / "m.toml").string(), "-o", setup, "--stub", real.string()}).code,
            0);
  const Outcome run =
      Sfxpack({"build", (dir / "m.toml").string(), "-o", setup, "--stub", console.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_THAT(run.err, ::testing::HasSubstr("is for subsystem 3 (a console program)"));
}

}  // namespace
}  // namespace sfxpack
