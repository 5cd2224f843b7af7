// Links on the simulated Windows: folder and file links followed as the
// system follows them, the reparse bit reported from NT 5 on, hard links
// counted by GetFileInformationByHandle.
#include <gtest/gtest.h>

#include "platform/sim/simulated_windows.h"

namespace {

using namespace platform;

// Sets up two real files in C:\Other and, in C:\Host, a link to that folder and a link to one of
// its files, then checks which calls reach the target and which act on the link. GoogleTest builds
// a new fixture for each test, so a test may delete or empty targets without harm to the others.
// Results are checked through the real path in C:\Other where a change must have passed through a
// link.
class Links : public ::testing::Test {
 protected:
  // The last argument tells a folder link (true) from a file link (false). The targets are added
  // before the links that name them.
  Links() {
    os.AddFile("C:\\Other\\victim.dll", "victim");
    os.AddFile("C:\\Other\\target.txt", "target");
    os.AddLink("C:\\Host\\sub", "C:\\Other", true);
    os.AddLink("C:\\Host\\file.lnk", "C:\\Other\\target.txt", false);
  }
  sim::SimulatedWindows os;
};

TEST_F(Links, APathThroughAFolderLinkReachesItsTarget) {
  EXPECT_EQ("victim", os.FileData("C:\\Host\\sub\\victim.dll"));
  // The link is in the middle of the path, so the real file is deleted and the link stays usable
  // for the lines below.
  EXPECT_TRUE(os.DeleteFileA("C:\\Host\\sub\\victim.dll"));
  EXPECT_FALSE(os.Exists("C:\\Other\\victim.dll"));
  EXPECT_TRUE(os.CreateDirectoryA("C:\\Host\\sub\\New"));
  EXPECT_TRUE(os.IsFolder("C:\\Other\\New"));
  EXPECT_TRUE(os.FindFile("C:\\Host\\sub\\."));
}

TEST_F(Links, TheLastComponentIsTheLinkItselfButForOpeningContents) {
  // Opening a file link's contents reaches its target; making a new file
  // where the link is does not.
  EXPECT_EQ(kInvalidHandle, os.CreateFileA("C:\\Host\\file.lnk", kGenericWrite, 0, kCreateNew));
  Handle h = os.CreateFileA("C:\\Host\\file.lnk", kGenericWrite, 0, kOpenExisting);
  ASSERT_NE(kInvalidHandle, h);
  // A new handle stands at position 0, so ending the file there empties it, and the emptied file
  // is the link's target.
  EXPECT_TRUE(os.SetEndOfFile(h));
  EXPECT_TRUE(os.CloseHandle(h));
  EXPECT_EQ("", os.FileData("C:\\Other\\target.txt"));
  // Removing, deleting and renaming act on the links: the targets stay.
  EXPECT_TRUE(os.RemoveDirectoryA("C:\\Host\\sub"));
  // The folder link went although its target still holds files: the rule that a folder must be
  // empty does not reach through a link.
  EXPECT_TRUE(os.MoveFileA("C:\\Host\\file.lnk", "C:\\Host\\moved.lnk"));
  EXPECT_TRUE(os.DeleteFileA("C:\\Host\\moved.lnk"));
  EXPECT_TRUE(os.IsFolder("C:\\Other"));
  EXPECT_TRUE(os.Exists("C:\\Other\\victim.dll"));
  EXPECT_TRUE(os.Exists("C:\\Other\\target.txt"));
}

TEST_F(Links, TheReparseBitIsReportedFromNt5On) {
  struct Case {
    OsVersion version;
    bool reported;
  };
  const Case cases[] = {{sim::versions::Win95, false}, {sim::versions::Win98, false},
                        {sim::versions::Nt40, false},  {sim::versions::WinXp, true},
                        {sim::versions::Win10, true}};
  for (const Case& c : cases) {
    // One machine serves all cases, since a change of version leaves the links in place and alters
    // just what is reported.
    os.SetVersion(c.version);
    const uint32_t folder = os.GetFileAttributesA("C:\\Host\\sub");
    // 0x410 is the reparse bit 0x400 with the folder bit 0x10; older systems report the folder bit
    // alone.
    EXPECT_EQ(c.reported ? 0x410u : 0x10u, folder) << c.version.major << "." << c.version.minor;
    EXPECT_EQ(c.reported, (os.GetFileAttributesA("C:\\Host\\file.lnk") & kAttrReparsePoint) != 0);
    // A file reached through a folder link is an ordinary file on every version.
    EXPECT_EQ(0u, os.GetFileAttributesA("C:\\Host\\sub\\victim.dll") & kAttrReparsePoint);
  }
}

TEST_F(Links, HardLinksAreCountedByTheHandle) {
  os.AddFile("C:\\Host\\Uninst.log", "log");
  // The new name comes first and the existing file second; afterwards both names lead to one file.
  os.AddHardLink("C:\\Other\\second.log", "C:\\Host\\Uninst.log");
  for (const char* path : {"C:\\Host\\Uninst.log", "C:\\Other\\second.log", "C:\\Host\\file.lnk",
                           "C:\\Other\\victim.dll"}) {
    Handle h = os.CreateFileA(path, kGenericRead, kFileShareRead, kOpenExisting);
    ASSERT_NE(kInvalidHandle, h) << path;
    FileInformation info;
    ASSERT_TRUE(os.GetFileInformationByHandle(h, &info));
    // The two .log names share a file and count 2. The other paths count 1, file.lnk too, because
    // a link followed by name is not a hard link.
    const bool linked = std::string(path).find(".log") != std::string::npos;
    EXPECT_EQ(linked ? 2u : 1u, info.links) << path;
    // Opening file.lnk reaches its target, so the handle describes the target and shows no reparse
    // bit.
    EXPECT_EQ(0u, info.attributes & kAttrReparsePoint) << path;
    os.CloseHandle(h);
  }
}

}  // namespace
