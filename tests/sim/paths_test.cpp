// Path handling of the simulated Windows: GetFullPathNameA's normalisation,
// case-insensitive names that leave double-byte characters alone, drives
// and shares.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

// Shift-JIS names: 表 and ソ end in 0x5C; ア (0x83 0x41) and ャ (0x83 0x61)
// differ only in a second byte that looks like an ASCII letter.
const std::string kHyou = "\x95\x5C";
const std::string kSo = "\x83\x5C";
const std::string kA = "\x83\x41";
const std::string kSmallYa = "\x83\x61";

// Returns the normalised path, or the result in angle brackets, such as "<0>", when the call fails
// or the buffer is too small. A path cannot contain those characters, so a failure never matches
// an expected value. On success the count leaves out the terminating null.
std::string Full(sim::SimulatedWindows& os, const std::string& path) {
  char buffer[kMaxPathBuffer];
  uint32_t n = os.GetFullPathNameA(path.c_str(), buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return "<" + std::to_string(n) + ">";
  EXPECT_EQ(n, std::string(buffer).size());
  return buffer;
}

struct FullPathCase {
  // The current folder, given with or without a trailing backslash; both forms must resolve alike.
  const char* current;
  std::string path;
  std::string expected;
};

TEST(SimPaths, GetFullPathNameNormalises) {
  const FullPathCase cases[] = {
      {"C:\\", "C:\\Host\\a.txt", "C:\\Host\\a.txt"},
      {"C:\\", "C:/Host//Data/", "C:\\Host\\Data\\"},
      {"C:\\", "C:\\Host\\Data\\.", "C:\\Host\\Data"},
      {"C:\\", "C:\\Host\\Data\\..", "C:\\Host"},
      {"C:\\", "C:\\Host\\a.txt. .", "C:\\Host\\a.txt"},  // trailing dots and spaces go
      {"C:\\", "C:\\Host\\...", "C:\\Host"},
      {"C:\\", "C:\\Host\\.\\x\\..\\y", "C:\\Host\\y"},
      {"C:\\", "C:\\..\\..\\a", "C:\\a"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\", "c:\\MiXeD\\Case", "c:\\MiXeD\\Case"},
      {"C:\\Host\\", "a.txt", "C:\\Host\\a.txt"},
      {"C:\\Host", "sub\\", "C:\\Host\\sub\\"},
      {"C:\\Host\\Deep\\", "..\\b", "C:\\Host\\b"},
      {"C:\\Host\\", ".", "C:\\Host"},
      {"C:\\Host\\", "\\root.txt", "C:\\root.txt"},
      {"C:\\Host\\", "C:rel", "C:\\Host\\rel"},
      {"C:\\Host\\", "D:rel", "D:\\rel"},
      {"C:\\", "\\\\server\\share\\dir\\f", "\\\\server\\share\\dir\\f"},
      {"\\\\server\\share\\", "x", "\\\\server\\share\\x"},
      // The second byte of 表 is no separator; a trailing 表 is no backslash.
      {"C:\\", "C:\\" + kHyou + "\\" + kSo, "C:\\" + kHyou + "\\" + kSo},
      {"C:\\", "C:\\Data" + kHyou, "C:\\Data" + kHyou},
      {"C:\\", "C:\\" + kHyou + "\\..", "C:\\"},
      // A last name that is a device's, with any extension or blanks, is
      // the device; a folder of that name is not.
      {"C:\\", "C:\\Host\\sub\\nul.txt", "\\\\.\\NUL"},
      {"C:\\", "C:\\Host\\COM1", "\\\\.\\COM1"},
      {"C:\\Host\\", "Con .log", "\\\\.\\CON"},
      {"C:\\", "C:\\Host\\LPT1.", "\\\\.\\LPT1"},
      {"C:\\", "C:\\Host\\CON\\x", "C:\\Host\\CON\\x"},
      {"C:\\", "C:\\Host\\a:stream", "C:\\Host\\a:stream"},
  };
  for (const FullPathCase& c : cases) {
    sim::SimulatedWindows os;
    os.SetCurrentFolder(c.current);
    EXPECT_EQ(Full(os, c.path), c.expected) << "path " << c.path << " in " << c.current;
  }
}

TEST(SimPaths, GetFullPathNameReportsTheNeededSize) {
  sim::SimulatedWindows os;
  char small[8];
  // The path has 13 characters. When the buffer is too small the result is the size needed with
  // the terminating null, 14; on success it is the length without it, 13. Callers must therefore
  // compare the result with the buffer size.
  EXPECT_EQ(os.GetFullPathNameA("C:\\Host\\a.txt", small, sizeof small), 14u);
  EXPECT_EQ(os.GetFullPathNameA("C:\\Host\\a.txt", nullptr, 0), 14u);
  // Exactly 13 characters and the null, so a check that is off by one would fail here.
  char exact[14];
  EXPECT_EQ(os.GetFullPathNameA("C:\\Host\\a.txt", exact, sizeof exact), 13u);
  EXPECT_STREQ(exact, "C:\\Host\\a.txt");
  // An empty path is an error, reported as 0.
  EXPECT_EQ(os.GetFullPathNameA("", exact, sizeof exact), 0u);
}

TEST(SimPaths, NamesCompareWithoutCaseButDoubleByteCharactersExactly) {
  sim::SimulatedWindows os;
  // AddFile also creates the folders on the way, which the IsFolder check below relies on.
  os.AddFile("C:\\Host\\" + kHyou + "\\Read Me.txt", "x");
  os.AddFile("C:\\Host\\" + kSmallYa + ".txt", "ya");
  EXPECT_TRUE(os.IsFolder("c:\\HOST\\" + kHyou));
  EXPECT_TRUE(os.Exists("c:/host/" + kHyou + "/READ ME.TXT"));
  EXPECT_FALSE(os.Exists("C:\\Host\\Read Me.txt"));  // 表's second byte is no separator
  EXPECT_TRUE(os.Exists("C:\\HOST\\" + kSmallYa + ".TXT"));
  // Upper-casing byte by byte would turn 0x83 0x61 into 0x83 0x41 and find the wrong file. Only
  // single-byte letters may be folded.
  EXPECT_FALSE(os.Exists("C:\\Host\\" + kA + ".txt"));  // ャ is not ア upper-cased

  // Wildcards take 表 as one character.
  os.AddFile("C:\\" + kHyou, "root");
  // One question mark has to cover both bytes of the name. The root's other entry, Host, is too
  // long to match.
  EXPECT_TRUE(os.FindFile("C:\\?"));
  // The second byte alone is a plain backslash; it must not match the tail half of the double-byte
  // name.
  EXPECT_TRUE(os.FindFile(("C:\\*" + kHyou.substr(1)).c_str()) == false);
  EXPECT_TRUE(os.FindFile(("C:\\Host\\" + kHyou + "\\*.TXT").c_str()));

  Handle h = os.CreateFileA(("C:\\HOST\\" + kHyou + "\\read me.TXT").c_str(), kGenericRead,
                            kFileShareRead, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(os.CloseHandle(h));
  // A new file gets the case it was created with; opening another spelling
  // keeps the stored one.
  h = os.CreateFileA("C:\\Host\\NewFile.Dat", kGenericWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  h = os.CreateFileA("C:\\HOST\\NEWFILE.DAT", kGenericWrite, 0, kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  // kCreateAlways found the existing file under another spelling and reused it, so the name from
  // the first creation stays.
  EXPECT_EQ(os.StoredPath("c:\\host\\newfile.dat"), "C:\\Host\\NewFile.Dat");
  // kCreateNew sees the differently spelled name as taken and refuses.
  EXPECT_EQ(os.CreateFileA("c:\\host\\NEWFILE.dat", kGenericWrite, 0, kCreateNew), kInvalidHandle);
}

TEST(SimPaths, DrivesAndSharesExistOnlyWhenAdded) {
  sim::SimulatedWindows os;
  // C: is there from the start. The exact comparison also shows that a root has the directory
  // attribute and no other.
  EXPECT_EQ(os.GetFileAttributesA("C:\\"), uint32_t(kAttrDirectory));
  EXPECT_EQ(os.GetFileAttributesA("D:\\"), kInvalidAttributes);
  EXPECT_FALSE(os.CreateDirectoryA("D:\\Host"));
  EXPECT_EQ(os.CreateFileA("D:\\a.txt", kGenericWrite, 0, kCreateAlways), kInvalidHandle);
  os.AddDrive('D', 1000);
  EXPECT_TRUE(os.CreateDirectoryA("d:\\Host"));
  // The same call fails here and succeeds once the share is added, so the missing share is the
  // only reason for the refusal.
  EXPECT_FALSE(os.CreateDirectoryA("\\\\srv\\pub\\Host"));
  os.AddShare("\\\\SRV\\Pub", 1000);
  EXPECT_TRUE(os.CreateDirectoryA("\\\\srv\\pub\\Host"));
  EXPECT_TRUE(os.IsFolder("\\\\Srv\\PUB\\host"));
}

TEST(SimPaths, RelativeNamesResolveAgainstTheCurrentFolder) {
  sim::SimulatedWindows os;
  os.AddFolder("C:\\Work");
  // Relative names are joined to this folder, both when creating a file and when searching.
  os.SetCurrentFolder("C:\\Work\\");
  Handle h = os.CreateFileA("out.txt", kGenericWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  EXPECT_TRUE(os.Exists("C:\\Work\\out.txt"));
  EXPECT_TRUE(os.FindFile("..\\work\\OUT.TXT"));
}

TEST(SimPaths, FullPathsOfMaxPathOrMoreAreRefused) {
  sim::SimulatedWindows os;
  std::string folder = "C:\\" + std::string(240, 'd');
  ASSERT_TRUE(os.CreateDirectoryA(folder.c_str()));
  // The folder is 3 + 240 = 243 bytes; a backslash and 15 letters bring the path to 259, which
  // with its null fills 260. One more letter is refused.
  std::string fits = folder + "\\" + std::string(259 - folder.size() - 1, 'f');  // 259 bytes
  std::string tooLong = fits + "g";
  Handle h = os.CreateFileA(fits.c_str(), kGenericWrite, 0, kCreateNew);
  EXPECT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  EXPECT_EQ(os.CreateFileA(tooLong.c_str(), kGenericWrite, 0, kCreateNew), kInvalidHandle);
  EXPECT_FALSE(os.Exists(tooLong));
}

}  // namespace

namespace {

TEST(SimPaths, NamesWithCharactersWindowsRefusesAreNotCreated) {
  sim::SimulatedWindows os;
  os.AddFolder("C:\\Host");
  // The first entry has a colon past the drive, and the last has a tab character inside the name.
  const char* const refused[] = {"C:\\Host\\C:\\x",    "C:\\Host\\a|b",   "C:\\Host\\a<b",
                                 "C:\\Host\\q?",       "C:\\Host\\star*", "C:\\Host\\\"q\"",
                                 "C:\\Host\\tab\there"};
  for (const char* path : refused) {
    EXPECT_FALSE(os.CreateDirectoryA(path)) << path;
    // kCreateAlways accepts both new and existing files, so the name itself must be the cause of
    // the refusal.
    EXPECT_EQ(os.CreateFileA(path, kGenericWrite, 0, kCreateAlways), kInvalidHandle) << path;
  }
  // The one entry is C:\Host itself, so the refused calls left nothing behind.
  EXPECT_EQ(os.TakeSnapshot().files.size(), 1u);
  // ポ is 0x83 0x7C: its second byte is no '|'.
  const std::string po = "C:\\Host\\\x83\x7C";
  EXPECT_TRUE(os.CreateDirectoryA(po.c_str()));
  // The closing dot names the folder itself, so this finds it only if the name was stored and
  // split as whole characters.
  EXPECT_TRUE(os.FindFile((po + "\\.").c_str()));
}

}  // namespace
