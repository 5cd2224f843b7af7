// Symbolic links to folders in a payload folder: left out with a warning
// each, unless an exclude pattern names them, folder patterns included;
// under -q each kind of repeated warning is one line that counts them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sfxpack_test_util.h"
#include "support/package_builder.h"
#include "support/pe_stub_fixture.h"

namespace sfxpack {
namespace {

namespace fs = std::filesystem;
using sfxpack_test::Outcome;
using sfxpack_test::ScratchDir;
using sfxpack_test::Sfxpack;
using sfxpack_test::WriteBytes;
using sfxpack_test::WriteFile;

// p/ holds a file, two links to a folder outside it, two empty folders and
// a link to a file (packed as the file).
void MakeLinkedFolder(const ScratchDir& dir, const std::string& exclude) {
  WriteFile(dir / "p/a.txt", "a");
  WriteFile(dir / "elsewhere/lib.so", "lib");
  fs::create_directories(dir / "p/e1");
  fs::create_directories(dir / "p/sub/e2");
  fs::create_directory_symlink(dir / "elsewhere", dir / "p/libcc1-0");
  fs::create_directory_symlink(dir / "elsewhere", dir / "p/sub/libtsan2");
  fs::create_symlink(dir / "elsewhere/lib.so", dir / "p/lib.so");
  WriteFile(dir / "m.toml", "\n[files]\nfolder = \"p\"\n" + exclude);
  WriteBytes(dir / "stub.exe", test_support::MakeStubWithResources());
}

TEST(FolderLinks, ExcludePatternsNameLinksToFoldersAsFolders) {
  struct Case {
    std::string exclude;
    std::vector<std::string> warnings;  // after "sfxpack: warning: M:3: [files] folder: "
    std::vector<std::string> excluded;  // the list's "excluded" lines
  };
  const Case cases[] = {
      {"",
       {"empty folder 'e1' is left out (a package holds files only)",
        "'libcc1-0' is a symbolic link to a folder and is left out",
        "empty folder 'sub/e2' is left out (a package holds files only)",
        "'sub/libtsan2' is a symbolic link to a folder and is left out"},
       {}},
      // The folder pattern of the guide, and a name pattern.
      {"exclude = [\"libcc1-0/\", \"libtsan2\", \"e?/\"]\n",
       {},
       {"excluded  e1/  (pattern e?/)", "excluded  libcc1-0/  (pattern libcc1-0/)",
        "excluded  sub/e2/  (pattern e?/)", "excluded  sub/libtsan2/  (pattern libtsan2)"}},
      {"exclude = [\"sub/libtsan2/\"]\n",
       {"empty folder 'e1' is left out (a package holds files only)",
        "'libcc1-0' is a symbolic link to a folder and is left out",
        "empty folder 'sub/e2' is left out (a package holds files only)"},
       {"excluded  sub/libtsan2/  (pattern sub/libtsan2/)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclude);
    ScratchDir dir;
    MakeLinkedFolder(dir, c.exclude);
    const Outcome run = Sfxpack({"list", (dir / "m.toml").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string warnings;
    for (const std::string& w : c.warnings)
      warnings += "sfxpack: warning: " + (dir / "m.toml").string() + ":3: [files] folder: " + w + "\n";
    EXPECT_EQ(run.err, warnings);
    std::string excluded;
    for (const std::string& x : c.excluded) excluded += x + "\n";
    EXPECT_THAT(run.out, ::testing::EndsWith("  a.txt\n           3  yes       no    lib.so\n" +
                                             excluded));
  }
}

TEST(FolderLinks, QuietFoldsEachRepeatedKindIntoOneLine) {
  ScratchDir dir;
  MakeLinkedFolder(dir, "");
  WriteFile(dir / "m.toml", "title = \"1\\n2\\n3\\n4\"\n[files]\nfolder = \"p\"\n");
  fs::remove(dir / "p/sub/e2");  // one empty folder: nothing to fold
  const std::string m = (dir / "m.toml").string();
  const Outcome run = Sfxpack({"-q", "build", m, "-o", (dir / "setup.exe").string(), "--stub",
                               (dir / "stub.exe").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "sfxpack: warning: " + m +
                ":1: title: needs 4 lines; the dialogs are made for 3 and will grow\n"
                "sfxpack: warning: " + m +
                ":3: [files] folder: empty folder 'e1' is left out (a package holds files only)\n"
                "sfxpack: warning: " + m +
                ":3: [files] folder: 2 symbolic links to folders are left out ('libcc1-0' and 1 "
                "more; without -q each is named)\n");
  EXPECT_EQ(run.out, "");
  // list folds them the same under -q.
  EXPECT_EQ(Sfxpack({"-q", "list", m}).err, run.err);
  // Without -q each is named.
  const Outcome loud = Sfxpack(
      {"build", m, "-o", (dir / "setup.exe").string(), "--stub", (dir / "stub.exe").string()});
  EXPECT_THAT(loud.err, ::testing::HasSubstr(":3: [files] folder: 'sub/libtsan2' is a symbolic "
                                             "link to a folder and is left out\n"));
}

}  // namespace
}  // namespace sfxpack
