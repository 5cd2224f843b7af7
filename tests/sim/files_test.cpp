// Files and folders of the simulated Windows: sharing, access, attributes,
// deletion and removal rules, moves, finds and free space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

constexpr uint32_t kRead = kGenericRead;
constexpr uint32_t kWrite = kGenericWrite;
constexpr uint32_t kReadWrite = kGenericRead | kGenericWrite;
constexpr uint32_t kShareNone = 0;
constexpr uint32_t kShareR = kFileShareRead;
constexpr uint32_t kShareW = kFileShareWrite;
constexpr uint32_t kShareRW = kFileShareRead | kFileShareWrite;

const char* const kFile = "C:\\Host\\a.txt";

Handle Open(sim::SimulatedWindows& os, const char* path, uint32_t access, uint32_t share,
            uint32_t disposition = kOpenExisting) {
  return os.CreateFileA(path, access, share, disposition);
}

bool Write(sim::SimulatedWindows& os, Handle h, const std::string& data) {
  uint32_t done = 0;
  bool ok = os.WriteFile(h, data.data(), static_cast<uint32_t>(data.size()), &done);
  EXPECT_EQ(done, ok ? data.size() : 0u);
  return ok;
}

std::string ReadAll(sim::SimulatedWindows& os, Handle h) {
  char buffer[256];
  uint32_t done = 0;
  if (!os.ReadFile(h, buffer, sizeof buffer, &done)) return "<failed>";
  return std::string(buffer, done);
}

struct SharingCase {
  uint32_t firstAccess, firstShare, secondAccess, secondShare;
  bool opens;
};

TEST(SimFiles, SecondOpenMustBeCompatibleWithTheFirst) {
  const SharingCase cases[] = {
      {kRead, kShareR, kRead, kShareR, true},
      {kRead, kShareR, kRead, kShareRW, true},
      {kRead, kShareR, kWrite, kShareRW, false},      // the first does not share writing
      {kReadWrite, kShareRW, kRead, kShareR, false},  // the first writes, the second denies it
      {kRead, kShareRW, kWrite, kShareR, true},
      {kRead, kShareRW, kWrite, kShareRW, true},
      {kWrite, kShareRW, kRead, kShareR, false},  // the second does not share writing
      {kWrite, kShareRW, kRead, kShareW, true},
      {kReadWrite, kShareNone, kRead, kShareRW, false},
      {kRead, kShareNone, kRead, kShareRW, false},
      {kReadWrite, kShareRW, kReadWrite, kShareRW, true},
      {kRead, kShareW, kWrite, kShareR, true},
      {0, kShareNone, kReadWrite, kShareNone, true},  // no data access takes no part
  };
  for (const SharingCase& c : cases) {
    sim::SimulatedWindows os;
    os.AddFile(kFile, "data");
    Handle first = Open(os, kFile, c.firstAccess, c.firstShare);
    ASSERT_NE(first, kInvalidHandle);
    Handle second = Open(os, "c:\\HOST\\A.TXT", c.secondAccess, c.secondShare);
    EXPECT_EQ(second != kInvalidHandle, c.opens)
        << std::hex << "first " << c.firstAccess << "/" << c.firstShare << ", second "
        << c.secondAccess << "/" << c.secondShare;
    if (!c.opens) EXPECT_EQ(kErrorSharingViolation, os.LastError());
    EXPECT_EQ(os.OpenHandleCount(), c.opens ? 2 : 1);
  }
}

TEST(SimFiles, AnotherProcessHoldingTheFileBlocksOpensAndDeletion) {
  sim::SimulatedWindows os;
  os.AddFile(kFile, "data");
  os.HoldOpen(kFile, kShareR);  // read access, sharing reading
  EXPECT_EQ(os.OpenHandleCount(), 0);
  EXPECT_EQ(Open(os, kFile, kReadWrite, kShareNone, kCreateAlways), kInvalidHandle);
  EXPECT_EQ(Open(os, kFile, kRead, kShareW), kInvalidHandle);    // the holder reads: share it
  EXPECT_EQ(Open(os, kFile, kWrite, kShareRW), kInvalidHandle);  // the holder denies writing
  Handle h = Open(os, kFile, kRead, kShareR);
  EXPECT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  EXPECT_FALSE(os.DeleteFileA(kFile));
  EXPECT_EQ(kErrorSharingViolation, os.LastError());
  EXPECT_FALSE(os.MoveFileA(kFile, "C:\\Host\\b.txt"));
  EXPECT_EQ(kErrorSharingViolation, os.LastError());
  os.ReleaseHeld(kFile);
  EXPECT_TRUE(os.DeleteFileA(kFile));
}

TEST(SimFiles, CreateAlwaysEmptiesAnExistingFileAndKeepsItsName) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\Old.TXT", "old contents", kAttrNormal);
  Handle h = Open(os, "c:\\host\\old.txt", kReadWrite, kShareNone, kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  uint64_t size = 99;
  EXPECT_TRUE(os.GetFileSize(h, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(Write(os, h, "new"));
  EXPECT_TRUE(os.CloseHandle(h));
  EXPECT_EQ(os.FileData("C:\\Host\\Old.txt"), "new");
  EXPECT_EQ(os.StoredPath("C:\\HOST\\OLD.TXT"), "C:\\Host\\Old.TXT");
  EXPECT_EQ(os.Attributes("C:\\Host\\Old.txt"), uint32_t(kAttrArchive));
}

struct CreateCase {
  const char* name;
  uint32_t disposition;
  uint32_t access;
  bool opens;
};

TEST(SimFiles, DispositionsAndAttributesDecideWhetherAnOpenSucceeds) {
  // C:\Host holds: plain.txt, readonly.txt (read-only), hidden.txt (hidden),
  // and the folder Sub.
  const CreateCase cases[] = {
      {"plain.txt", kCreateNew, kWrite, false},
      {"plain.txt", kCreateAlways, kWrite, true},
      {"plain.txt", kOpenExisting, kRead, true},
      {"plain.txt", kOpenAlways, kReadWrite, true},
      {"missing.txt", kOpenExisting, kRead, false},
      {"missing.txt", kOpenAlways, kWrite, true},
      {"missing.txt", kCreateNew, kWrite, true},
      {"readonly.txt", kOpenExisting, kRead, true},
      {"readonly.txt", kOpenExisting, kWrite, false},
      {"readonly.txt", kCreateAlways, kWrite, false},
      {"hidden.txt", kOpenExisting, kReadWrite, true},
      {"hidden.txt", kCreateAlways, kWrite, false},  // CREATE_ALWAYS with normal attributes
      {"Sub", kOpenExisting, kRead, false},
      {"Sub", kCreateAlways, kWrite, false},
      {"Nowhere\\x.txt", kCreateAlways, kWrite, false},    // the parent is missing
      {"plain.txt\\x.txt", kCreateAlways, kWrite, false},  // the parent is a file
      {"Sub\\", kCreateAlways, kWrite, false},
  };
  for (const CreateCase& c : cases) {
    sim::SimulatedWindows os;
    os.AddFile("C:\\Host\\plain.txt", "p");
    os.AddFile("C:\\Host\\readonly.txt", "r", kAttrReadOnly);
    os.AddFile("C:\\Host\\hidden.txt", "h", kAttrHidden);
    os.AddFolder("C:\\Host\\Sub");
    const sim::Snapshot before = os.TakeSnapshot();
    std::string path = std::string("C:\\Host\\") + c.name;
    Handle h = os.CreateFileA(path.c_str(), c.access, 0, c.disposition);
    EXPECT_EQ(h != kInvalidHandle, c.opens) << c.name << " disposition " << c.disposition;
    if (h == kInvalidHandle) {
      EXPECT_EQ(os.TakeSnapshot(), before) << c.name << "\n"
                                           << os.TakeSnapshot().DiffAgainst(before);
    }
  }
}

TEST(SimFiles, HandlesReadWriteAndSeekAsTheirAccessAllows) {
  sim::SimulatedWindows os;
  os.AddFile(kFile, "0123456789");
  Handle r = Open(os, kFile, kRead, kShareRW);
  Handle w = Open(os, kFile, kWrite, kShareRW);
  ASSERT_NE(r, kInvalidHandle);
  ASSERT_NE(w, kInvalidHandle);
  EXPECT_FALSE(Write(os, r, "x"));
  char c;
  uint32_t done = 7;
  EXPECT_FALSE(os.ReadFile(w, &c, 1, &done));
  EXPECT_EQ(done, 0u);

  uint64_t pos = 0;
  EXPECT_TRUE(os.SetFilePointer(r, 4, kFileBegin, &pos));
  EXPECT_EQ(pos, 4u);
  EXPECT_TRUE(os.SetFilePointer(r, 2, kFileCurrent, &pos));
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(ReadAll(os, r), "6789");
  EXPECT_EQ(ReadAll(os, r), "");  // at the end: success with nothing
  EXPECT_FALSE(os.SetFilePointer(r, -11, kFileEnd, &pos));
  EXPECT_TRUE(os.SetFilePointer(r, -3, kFileEnd, &pos));
  EXPECT_EQ(pos, 7u);

  // A write beyond the end fills the gap with zeros.
  EXPECT_TRUE(os.SetFilePointer(w, 12, kFileBegin, &pos));
  EXPECT_TRUE(Write(os, w, "AB"));
  EXPECT_EQ(os.FileData(kFile), std::string("0123456789\0\0AB", 14));
  uint64_t size = 0;
  EXPECT_TRUE(os.GetFileSize(r, &size));
  EXPECT_EQ(size, 14u);

  EXPECT_EQ(os.OpenFileCount(), 2);
  EXPECT_EQ(os.OpenFilePaths(), (std::vector<std::string>{"C:\\Host\\a.txt", "C:\\Host\\a.txt"}));
  EXPECT_TRUE(os.CloseHandle(r));
  EXPECT_FALSE(os.CloseHandle(r));
  EXPECT_FALSE(os.ReadFile(r, &c, 1, &done));
  EXPECT_TRUE(os.CloseHandle(w));
  EXPECT_EQ(os.OpenHandleCount(), 0);
}

TEST(SimFiles, DeletionAndRemovalFollowWindowsRules) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\readonly.txt", "r", kAttrReadOnly);
  os.AddFile("C:\\Host\\Full\\inner.txt", "i");
  os.AddFolder("C:\\Host\\Empty");
  os.AddFile("C:\\Host\\open.txt", "o");
  Handle h = Open(os, "C:\\Host\\open.txt", kRead, kShareRW);

  // Each refusal leaves its reason as the last error, as Windows does.
  using Sim = sim::SimulatedWindows;
  const struct {
    const char* what;
    bool (*call)(Sim&);
    uint32_t code;
  } refusals[] = {
      {"read-only", [](Sim& m) { return m.DeleteFileA("C:\\Host\\readonly.txt"); }, kErrorAccessDenied},
      {"open, even sharing everything", [](Sim& m) { return m.DeleteFileA("C:\\Host\\open.txt"); },
       kErrorSharingViolation},
      {"a folder", [](Sim& m) { return m.DeleteFileA("C:\\Host\\Empty"); }, kErrorAccessDenied},
      {"missing", [](Sim& m) { return m.DeleteFileA("C:\\Host\\missing.txt"); }, kErrorFileNotFound},
      {"missing folder", [](Sim& m) { return m.DeleteFileA("C:\\Nowhere\\missing.txt"); },
       kErrorPathNotFound},
      {"not empty", [](Sim& m) { return m.RemoveDirectoryA("C:\\Host\\Full"); }, kErrorDirNotEmpty},
      {"a file (ERROR_DIRECTORY)", [](Sim& m) { return m.RemoveDirectoryA("C:\\Host\\open.txt"); },
       267u},
      {"missing", [](Sim& m) { return m.RemoveDirectoryA("C:\\Host\\Missing"); }, kErrorFileNotFound},
      {"a root", [](Sim& m) { return m.RemoveDirectoryA("C:\\"); }, kErrorAccessDenied},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    os.SetLastError(0);
    EXPECT_FALSE(r.call(os));
    EXPECT_EQ(r.code, os.LastError());
  }
  EXPECT_TRUE(os.Exists("C:\\Host\\readonly.txt"));
  EXPECT_TRUE(os.Exists("C:\\Host\\Full\\inner.txt"));

  EXPECT_TRUE(os.SetFileAttributesA("C:\\Host\\readonly.txt", kAttrNormal));
  EXPECT_TRUE(os.DeleteFileA("C:\\host\\READONLY.txt"));
  os.CloseHandle(h);
  EXPECT_TRUE(os.DeleteFileA("C:\\Host\\open.txt"));
  EXPECT_TRUE(os.DeleteFileA("C:\\Host\\Full\\inner.txt"));
  EXPECT_TRUE(os.RemoveDirectoryA("C:\\Host\\Full\\"));
  EXPECT_TRUE(os.RemoveDirectoryA("c:\\host\\empty"));
  EXPECT_FALSE(os.Exists("C:\\Host\\Empty"));
}

TEST(SimFiles, CreateDirectoryNeedsAParentAndAFreeName) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\file", "f");
  EXPECT_TRUE(os.CreateDirectoryA("C:\\Host\\New\\"));
  EXPECT_FALSE(os.CreateDirectoryA("C:\\host\\NEW"));
  EXPECT_EQ(kErrorAlreadyExists, os.LastError());
  EXPECT_FALSE(os.CreateDirectoryA("C:\\Host\\file"));
  EXPECT_EQ(kErrorAlreadyExists, os.LastError());
  EXPECT_FALSE(os.CreateDirectoryA("C:\\Host\\A\\B"));
  EXPECT_EQ(kErrorPathNotFound, os.LastError());
  EXPECT_FALSE(os.CreateDirectoryA("C:\\"));
  EXPECT_FALSE(os.CreateDirectoryA(("C:\\" + std::string(300, 'n')).c_str()));
  EXPECT_EQ(kErrorFilenameExcedRange, os.LastError());
  EXPECT_EQ(os.GetFileAttributesA("C:\\Host\\New"), uint32_t(kAttrDirectory));
}

TEST(SimFiles, AttributesAreStoredAsGivenAndNormalWhenNoneIsSet) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\a", "", 0);
  os.AddFile("C:\\b", "", kAttrReadOnly | kAttrHidden);
  os.AddFolder("C:\\dir");
  EXPECT_EQ(os.GetFileAttributesA("C:\\a"), uint32_t(kAttrNormal));
  EXPECT_EQ(os.GetFileAttributesA("C:\\b"), uint32_t(kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(os.GetFileAttributesA("C:\\dir"), uint32_t(kAttrDirectory));
  EXPECT_EQ(os.GetFileAttributesA("C:\\missing"), kInvalidAttributes);
  EXPECT_EQ(os.GetFileAttributesA("C:\\a\\"), kInvalidAttributes);  // a file is no folder
  EXPECT_TRUE(os.SetFileAttributesA("C:\\a", kAttrSystem | kAttrArchive));
  EXPECT_EQ(os.GetFileAttributesA("C:\\A"), uint32_t(kAttrSystem | kAttrArchive));
  EXPECT_TRUE(os.SetFileAttributesA("C:\\a", kAttrNormal));
  EXPECT_EQ(os.GetFileAttributesA("C:\\a"), uint32_t(kAttrNormal));
  EXPECT_TRUE(os.SetFileAttributesA("C:\\dir", kAttrHidden));
  EXPECT_EQ(os.GetFileAttributesA("C:\\dir"), uint32_t(kAttrDirectory | kAttrHidden));
  EXPECT_FALSE(os.SetFileAttributesA("C:\\missing", kAttrNormal));
}

TEST(SimFiles, MoveKeepsDataAndAttributesAndRefusesAnExistingTarget) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\a.txt", "alpha", kAttrReadOnly | kAttrArchive);
  os.AddFile("C:\\Host\\b.txt", "beta");
  EXPECT_FALSE(os.MoveFileA("C:\\Host\\a.txt", "c:\\host\\B.TXT"));
  EXPECT_FALSE(os.MoveFileA("C:\\Host\\missing", "C:\\Host\\c.txt"));
  EXPECT_FALSE(os.MoveFileA("C:\\Host\\a.txt", "C:\\Nowhere\\c.txt"));
  EXPECT_TRUE(os.MoveFileA("C:\\Host\\a.txt", "C:\\Host\\c.txt"));
  EXPECT_FALSE(os.Exists("C:\\Host\\a.txt"));
  EXPECT_EQ(os.FileData("C:\\Host\\c.txt"), "alpha");
  EXPECT_EQ(os.Attributes("C:\\Host\\c.txt"), uint32_t(kAttrReadOnly | kAttrArchive));
  // A change of case only is a rename of the same file.
  EXPECT_TRUE(os.MoveFileA("C:\\Host\\c.txt", "C:\\Host\\C.TXT"));
  EXPECT_EQ(os.StoredPath("C:\\Host\\c.txt"), "C:\\Host\\C.TXT");

  // A folder moves with everything inside.
  os.AddFile("C:\\Tree\\Sub\\leaf.dat", "leaf");
  EXPECT_FALSE(os.MoveFileA("C:\\Tree", "C:\\Tree\\Sub\\Inside"));
  EXPECT_TRUE(os.MoveFileA("C:\\Tree", "C:\\Moved"));
  EXPECT_FALSE(os.Exists("C:\\Tree"));
  EXPECT_EQ(os.FileData("C:\\Moved\\Sub\\leaf.dat"), "leaf");
  EXPECT_TRUE(os.RemoveDirectoryA("C:\\Moved\\Sub") == false);
  EXPECT_TRUE(os.DeleteFileA("C:\\Moved\\Sub\\leaf.dat"));
  EXPECT_TRUE(os.RemoveDirectoryA("C:\\Moved\\Sub"));
}

TEST(SimFiles, MovesAcrossVolumesAndMovesOfFoldersWithOpenFiles) {
  sim::SimulatedWindows os;
  os.AddDrive('D', 4);
  os.AddFile("C:\\big.bin", "12345");
  os.AddFile("C:\\small.bin", "123");
  EXPECT_FALSE(os.MoveFileA("C:\\big.bin", "D:\\big.bin"));     // does not fit
  EXPECT_TRUE(os.MoveFileA("C:\\small.bin", "D:\\small.bin"));  // a copy and a delete
  EXPECT_EQ(os.FreeBytes('D'), 1u);
  EXPECT_EQ(os.FileData("D:\\small.bin"), "123");
  EXPECT_FALSE(os.Exists("C:\\small.bin"));
  os.AddFolder("C:\\Tree");
  EXPECT_FALSE(os.MoveFileA("C:\\Tree", "D:\\Tree"));  // folders stay on their volume

  os.AddFile("C:\\Busy\\Deep\\open.txt", "o");
  Handle h = Open(os, "C:\\Busy\\Deep\\open.txt", kRead, kShareRW);
  EXPECT_FALSE(os.MoveFileA("C:\\Busy", "C:\\Elsewhere"));
  os.CloseHandle(h);
  EXPECT_TRUE(os.MoveFileA("C:\\Busy", "C:\\Elsewhere"));
  EXPECT_EQ(os.StoredPath("C:\\ELSEWHERE\\DEEP\\OPEN.TXT"), "C:\\Elsewhere\\Deep\\open.txt");
  EXPECT_TRUE(os.FindFile("C:\\Elsewhere\\Deep\\*.txt"));
}

TEST(SimFiles, FindFileMatchesNamesTheDotEntryAndWildcards) {
  sim::SimulatedWindows os;
  os.AddFile("C:\\Host\\Data\\Map.dat", "m");
  os.AddFolder("C:\\Host\\Empty");
  os.AddFile("C:\\Host\\README", "r");
  struct {
    const char* pattern;
    bool found;
  } cases[] = {
      {"C:\\Host\\Data\\Map.dat", true},
      {"c:\\host\\data\\MAP.DAT", true},
      {"C:\\Host\\Data\\.", true},
      {"C:\\Host\\Empty\\.", true},
      {"C:\\Host\\Missing\\.", false},
      {"C:\\Host\\Data\\", false},
      {"C:\\Host\\Data\\*.dat", true},
      {"C:\\Host\\Data\\*.txt", false},
      {"C:\\Host\\Data\\M?p.*", true},
      {"C:\\Host\\*.*", true},
      {"C:\\Host\\READ*", true},
      {"C:\\Host\\Empty\\*", true},  // its "." entry
      {"C:\\Host\\Empty\\*.dat", false},
      {"C:\\Nowhere\\*", false},
      {"D:\\*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(os.FindFile(c.pattern), c.found) << c.pattern;
}

TEST(SimFiles, WritesTakeFreeSpaceAndDeletesGiveItBack) {
  sim::SimulatedWindows os;
  os.AddDrive('D', 10);
  Handle h = Open(os, "D:\\f.bin", kWrite, 0, kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_TRUE(Write(os, h, "123456"));
  EXPECT_EQ(os.FreeBytes('D'), 4u);
  EXPECT_FALSE(Write(os, h, "abcdefg"));  // does not fit: nothing written
  EXPECT_EQ(os.FileData("D:\\f.bin"), "123456");
  EXPECT_TRUE(os.SetFilePointer(h, 0, kFileBegin, nullptr));
  EXPECT_TRUE(Write(os, h, "abcdefghij"));  // overwrites six, adds four
  EXPECT_EQ(os.FreeBytes('D'), 0u);
  EXPECT_FALSE(Write(os, h, "x"));
  EXPECT_TRUE(os.CloseHandle(h));
  h = Open(os, "D:\\f.bin", kWrite, 0, kCreateAlways);  // emptying gives the space back
  EXPECT_EQ(os.FreeBytes('D'), 10u);
  EXPECT_TRUE(Write(os, h, "12345"));
  os.CloseHandle(h);
  EXPECT_TRUE(os.DeleteFileA("D:\\f.bin"));
  EXPECT_EQ(os.FreeBytes('D'), 10u);
}

TEST(SimFiles, SetEndOfFileCutsOrExtendsAtThePosition) {
  sim::SimulatedWindows os;
  os.AddDrive('D', 100);
  os.AddFile("D:\\f.bin", "0123456789");
  Handle r = Open(os, "D:\\f.bin", kRead, kShareRW);
  Handle w = Open(os, "D:\\f.bin", kWrite, kShareRW);
  EXPECT_TRUE(os.SetFilePointer(r, 4, kFileBegin, nullptr));
  EXPECT_FALSE(os.SetEndOfFile(r));  // needs write access
  EXPECT_TRUE(os.SetFilePointer(w, 4, kFileBegin, nullptr));
  EXPECT_TRUE(os.SetEndOfFile(w));
  EXPECT_EQ(os.FileData("D:\\f.bin"), "0123");
  EXPECT_EQ(os.FreeBytes('D'), 106u);  // the cut bytes are free again
  EXPECT_TRUE(os.SetFilePointer(w, 6, kFileBegin, nullptr));
  EXPECT_TRUE(os.SetEndOfFile(w));
  EXPECT_EQ(os.FileData("D:\\f.bin"), std::string("0123\0\0", 6));
  EXPECT_EQ(os.FreeBytes('D'), 104u);
  EXPECT_TRUE(os.SetFilePointer(w, 1000, kFileBegin, nullptr));
  EXPECT_FALSE(os.SetEndOfFile(w));  // disk full
  EXPECT_EQ(os.FileData("D:\\f.bin").size(), 6u);
  os.CloseHandle(r);
  os.CloseHandle(w);
}

TEST(SimFiles, FailWritesToFailsEveryWriteOfThatFile) {
  sim::SimulatedWindows os;
  os.FailWritesTo("C:\\Host\\bad.bin");
  os.AddFolder("C:\\Host");
  Handle bad = Open(os, "c:\\host\\BAD.bin", kWrite, 0, kCreateAlways);
  Handle good = Open(os, "C:\\Host\\good.bin", kWrite, 0, kCreateAlways);
  EXPECT_FALSE(Write(os, bad, "x"));
  EXPECT_FALSE(Write(os, bad, "y"));
  EXPECT_TRUE(Write(os, good, "z"));
  EXPECT_EQ(os.FileData("C:\\Host\\bad.bin"), "");
}

}  // namespace
