// The extraction run on a simulated machine: folders created level by
// level, entries written, skipped and failed, and the rollback that leaves
// the disk as it was.
#include <gtest/gtest.h>

#include "engine/extraction.h"
#include "run_fixture.h"

namespace run_test {
namespace {

using sim::Call;
using ::testing::ElementsAre;

TEST(NextPathStep, StepsByComponentAndByCharacter) {
  struct Case {
    const char* folder;
    std::vector<std::string> steps;
  } cases[] = {
      {"C:\\Host\\Data\\", {"C:", "C:\\", "C:\\Host\\", "C:\\Host\\Data\\"}},
      {"D:\\", {"D:", "D:\\"}},
      {"C:/a/b", {"C:", "C:/", "C:/a/", "C:/a/b"}},
      // The second byte of \x83\x5C is no separator.
      {"C:\\\x83\x5C\x83\x5C\\x\\", {"C:", "C:\\", "C:\\\x83\x5C\x83\x5C\\", "C:\\\x83\x5C\x83\x5C\\x\\"}},
      {"C:\\a\x83\x5C", {"C:", "C:\\", "C:\\a\x83\x5C"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CString prefix;
    std::vector<std::string> got;
    while (NextPathStep(c.folder, prefix)) got.push_back(prefix.str());
    EXPECT_EQ(c.steps, got) << c.folder;
    EXPECT_EQ(0, NextPathStep(c.folder, prefix)) << c.folder;
  }
}

class Extraction : public RunFixture {};

TEST_F(Extraction, FolderExampleCreatesTheMissingLevelAndRollsBackFileThenFolder) {
  os.AddFolder("C:\\Host\\Data");
  Load({Stored("Data\\New\\Map.dat", "map bytes")});
  sim::Snapshot before = os.TakeSnapshot();
  int finds = os.CallCount(Call::FindFile);
  int creates = os.CallCount(Call::CreateDirectory);

  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ(3, os.CallCount(Call::FindFile) - finds);  // Host\., Data\., New\.
  EXPECT_EQ(1, os.CallCount(Call::CreateDirectory) - creates);
  EXPECT_THAT(Items(job->CreatedItems()),
              ElementsAre("C:\\Host\\Data\\New\\", "C:\\Host\\Data\\New\\Map.dat"));
  EXPECT_EQ("map bytes", os.FileData("C:\\Host\\Data\\New\\Map.dat"));
  EXPECT_THAT(progress.Files(), ElementsAre("C:\\Host\\Data\\New\\Map.dat"));
  EXPECT_EQ(1u, progress.calls[0].count);

  InstallJobSetup::RollBack(*job);
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_TRUE(os.IsFolder("C:\\Host\\Data"));
}

TEST_F(Extraction, SlashSeparatedPathGivesBackslashItemsAndRollsBack) {
  os.AddFolder("C:\\Host\\Data");
  Load({Stored("Data/New/Deep/Map.dat", "map")});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_THAT(Items(job->CreatedItems()),
              ElementsAre("C:\\Host\\Data\\New\\", "C:\\Host\\Data\\New\\Deep\\",
                          "C:\\Host\\Data\\New\\Deep\\Map.dat"));
  InstallJobSetup::RollBack(*job);
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(Extraction, TestsOnlyTheLevelsBelowTheRoot) {
  Load({Stored("Map.dat", "x")});
  int finds = os.CallCount(Call::FindFile);
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ(1, os.CallCount(Call::FindFile) - finds);  // C:\Host\. only
  EXPECT_EQ("x", os.FileData("C:\\Host\\Map.dat"));
}

TEST_F(Extraction, DriveRootTargetTestsNoLevel) {
  os.AddDrive('D', 1 << 20);
  Load({Stored("Map.dat", "x")}, "D:\\");
  int finds = os.CallCount(Call::FindFile);
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ(0, os.CallCount(Call::FindFile) - finds);
  EXPECT_THAT(Items(job->CreatedItems()), ElementsAre("D:\\Map.dat"));
}

TEST_F(Extraction, NetworkTargetTakesServerAndShareAsItsRoot) {
  os.AddShare("\\\\srv\\share", 1 << 20);
  os.AddFolder("\\\\srv\\share\\Host");
  Load({Stored("New\\a.txt", "net")}, "\\\\srv\\share\\Host\\");
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("net", os.FileData("\\\\srv\\share\\Host\\New\\a.txt"));
  EXPECT_EQ("\\\\srv\\share\\Host\\New\\", Items(job->CreatedItems()).at(0));
}

TEST_F(Extraction, ThreeEntriesSecondFailsThirdWrittenThenAllRemoved) {
  Bytes badLength = FourA() + "x";  // one byte more than its header says
  Load({Stored("A\\one.txt", "one"), Packed("A\\B\\two.bin", badLength, 4),
        Stored("A\\B\\three.txt", "three")});
  sim::Snapshot before = os.TakeSnapshot();

  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kDecoderError, kDataFailed));
  EXPECT_EQ("three", progress.WrittenAt(3));
  EXPECT_THAT(Items(job->CreatedItems()),
              ElementsAre("C:\\Host\\A\\", "C:\\Host\\A\\one.txt", "C:\\Host\\A\\B\\",
                          "C:\\Host\\A\\B\\three.txt"));
  // The failed entry's own output went too, so the folders could go.
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_EQ(1, os.OpenFileCount());  // only the package file is open
}

TEST_F(Extraction, StoredEntriesAreWrittenAsTheyAreEvenWithTheMagic) {
  Bytes magic = FourA();  // a valid block, but stored: packed size equals size
  Load({Stored("magic.bin", magic), Stored("empty.dat", ""), Packed("four.bin", FourA(), 4)});
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ(magic, os.FileData("C:\\Host\\magic.bin"));
  EXPECT_TRUE(os.Exists("C:\\Host\\empty.dat"));
  EXPECT_EQ("", os.FileData("C:\\Host\\empty.dat"));
  EXPECT_EQ("AAAA", os.FileData("C:\\Host\\four.bin"));
  EXPECT_THAT(Items(job->CreatedItems()),
              ElementsAre("C:\\Host\\magic.bin", "C:\\Host\\empty.dat", "C:\\Host\\four.bin"));
  EXPECT_EQ(0u, os.LiveAllocations());
}

TEST_F(Extraction, CompressedEntryWritesItsExpansionWhateverItsSizeField) {
  Load({Packed("four.bin", FourA(), 9999)});
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("AAAA", os.FileData("C:\\Host\\four.bin"));
}

TEST_F(Extraction, SkippedEntriesPauseAndMoveTheBarAndPassTheirBlocks) {
  Load({Skipped("s1.dat", "skip one"), Skipped("s2.dat", "skip two!"),
        Stored("kept.dat", "kept"), Skipped("s3.dat", "3")});
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("kept", os.FileData("C:\\Host\\kept.dat"));
  EXPECT_FALSE(os.Exists("C:\\Host\\s1.dat"));
  EXPECT_FALSE(os.Exists("C:\\Host\\s3.dat"));
  EXPECT_THAT(os.sleeps, ElementsAre(1000, 1000, 1000, 1000));
  EXPECT_THAT(progress.Positions(), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(progress.Files(), ElementsAre("C:\\Host\\kept.dat"));
  EXPECT_THAT(Items(job->CreatedItems()), ElementsAre("C:\\Host\\kept.dat"));
}

TEST_F(Extraction, AllSkippedWritesNothingAndGoesOnToTheMarker) {
  AddHost();
  Load({Skipped("a", "1"), Skipped("b", "2")});
  AttachHost();
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_TRUE(os.HasRegValue(kMarkerKey, kPackageId));
  EXPECT_THAT(os.sleeps, ElementsAre(1000, 1000));
  EXPECT_THAT(progress.Positions(), ElementsAre(1, 2));
  EXPECT_TRUE(job->CreatedItems().IsEmpty());
}

TEST_F(Extraction, PathThroughAnExistingFileFailsAndLaterEntriesReadTheirOwnBlocks) {
  os.AddFile("C:\\Host\\Data", "a file, not a folder");
  Load({Stored("Data\\x.dat", "xxxx"), Stored("y.dat", "why")});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
  EXPECT_EQ("why", progress.WrittenAt(2));
  EXPECT_THAT(os.sleeps, ElementsAre(1000, 1000));
  EXPECT_THAT(progress.Positions(), ElementsAre(1, 2));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

// Paths that leave the target folder, and names that Windows reads as
// another file than their text (a device, a stream, a name whose trailing
// dots or blanks it drops, ".") fail their entry before anything of them
// is made: no folder of theirs either.
TEST_F(Extraction, PathsThatWindowsReadsOtherwiseFailTheirEntryAndWriteNothing) {
  os.AddFolder("C:\\Windows");
  for (const char* path :
       {"..\\evil.dat", "Data\\..\\..\\evil.dat", "\\Windows\\evil.dat", "C:evil.dat",
        "C:\\Windows\\evil.dat", "New\\..\\..\\evil.dat", "CON", "sub\\NUL", "COM1.txt",
        "sub\\lpt3.log", "a:stream", "sub::$INDEX_ALLOCATION", ".", "sub\\.\\evil.dat",
        "evil.dat.", "sub \\evil.dat", "sub\\\\evil.dat"}) {
    SCOPED_TRACE(path);
    os.messages.clear();
    progress.calls.clear();
    Load({Stored(path, "evil"), Stored("good.dat", "good")});
    sim::Snapshot before = os.TakeSnapshot();
    int creates = os.CallCount(Call::CreateDirectory) + os.CallCount(Call::CreateFile) +
                  os.CallCount(Call::CreateFileWithDescriptor);
    EXPECT_EQ(kStop, RunJob());
    EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
    EXPECT_EQ("good", progress.WrittenAt(2));
    // The journal and good.dat only.
    EXPECT_EQ(2, os.CallCount(Call::CreateDirectory) + os.CallCount(Call::CreateFile) +
                     os.CallCount(Call::CreateFileWithDescriptor) - creates);
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

// A host folder of 240 bytes and 20 entries whose paths do not fit
// MAX_PATH there: one message, and nothing written, no pause taken.
TEST_F(Extraction, PathsTooLongForTheSystemFailTheRunBeforeAnythingIsWritten) {
  const std::string host = "C:\\" + std::string(236, 'H') + "\\";
  ASSERT_EQ(240u, host.size());
  os.AddFolder(host);
  std::vector<Entry> entries;
  for (int i = 0; i < 20; ++i) {
    entries.push_back(Stored("Data\\entry-" + std::to_string(100 + i) + "-long.dat", "x"));
  }
  Load(entries, host);
  const sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_TRUE(os.sleeps.empty());
  EXPECT_TRUE(progress.calls.empty());
}

// The limits themselves: a file's full path of 259 bytes fits, 260 does
// not; a folder the run makes may have 247 bytes, one that is there
// already may be longer.
TEST_F(Extraction, PathLimitsAreTheSystemsOwn) {
  struct Case {
    const char* name;
    size_t hostLength;         // the target folder, with its backslash
    std::string relative;
    bool existingFolder;       // the entry's folder is there before the run
    StepResult result;
  };
  const Case cases[] = {
      {"a file of 259 bytes", 240, std::string(19, 'f'), false, kGoOn},
      {"a file of 260 bytes", 240, std::string(20, 'f'), false, kStop},
      {"a new folder of 247 bytes", 240, "ddddddd\\f", false, kGoOn},
      {"a new folder of 248 bytes", 240, "dddddddd\\f", false, kStop},
      {"a folder of 250 bytes that is there", 240, "dddddddddd\\f", true, kGoOn},
      {"a skipped entry is never written", 240, std::string(30, 's'), false, kGoOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    const std::string host = "C:\\" + std::string(c.hostLength - 4, 'H') + "\\";
    s.os.AddFolder(host);
    const size_t slash = c.relative.find('\\');
    if (c.existingFolder) s.os.AddFolder(host + c.relative.substr(0, slash));
    const bool skipped = c.relative[0] == 's';
    s.Load({skipped ? Skipped(c.relative, "x") : Stored(c.relative, "x")}, host);
    const sim::Snapshot before = s.os.TakeSnapshot();
    EXPECT_EQ(c.result, s.RunJob());
    if (c.result == kStop) {
      // Refused before the run: no journal was made, no pause taken.
      EXPECT_THAT(s.os.MessageTexts(), ElementsAre(kCreateFailed));
      EXPECT_EQ(before, s.os.TakeSnapshot()) << s.os.TakeSnapshot().DiffAgainst(before);
      EXPECT_TRUE(s.os.sleeps.empty());
    } else if (!skipped) {
      EXPECT_EQ("x", s.os.FileData(host + c.relative));
    }
  }
}

// The system's own reading of the entry's full path is asked too; where it
// cannot be had, the entry fails rather than be written unchecked.
TEST_F(Extraction, AnEntryWhoseFullPathTheSystemCannotGiveFails) {
  Load({Stored("New\\one.txt", "one")});
  sim::Snapshot before = os.TakeSnapshot();
  os.FailCall(Call::GetFullPathName, 1, true);
  EXPECT_EQ(kStop, RunJob());
  os.ClearFaults();
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(Extraction, DoubleByteNamesEndingInByte5CAreFilesAndFolders) {
  // \x83\x5C ends in the byte of a backslash: a folder named so, and a file.
  Load({Stored("\x83\x5C\\\x83\x5C", "so")});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_THAT(Items(job->CreatedItems()),
              ElementsAre("C:\\Host\\\x83\x5C\\", "C:\\Host\\\x83\x5C\\\x83\x5C"));
  EXPECT_EQ("so", os.FileData("C:\\Host\\\x83\x5C\\\x83\x5C"));
  InstallJobSetup::RollBack(*job);
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(Extraction, DecoderResultsGiveTheirMessagesAndTheRollback) {
  struct Case {
    const char* name;
    Bytes block;
    std::function<void(sim::SimulatedWindows&)> arm;
    std::vector<std::string> messages;
    Bytes writtenBeforeRollback;
  } cases[] = {
      {"no pages for the packed bytes", FourA(),
       [](sim::SimulatedWindows& os) { os.FailCall(Call::VirtualAlloc, 1); },
       {kOutOfMemory, kDataFailed}, ""},
      {"no pages for the expansion", FourA(),
       [](sim::SimulatedWindows& os) { os.FailCall(Call::VirtualAlloc, 2); },
       {kOutOfMemory, kDataFailed}, ""},
      {"not a block", "plain bytes, not LWC", nullptr, {kDataFailed}, "plain bytes, not LWC"},
      {"length mismatch", FourA().substr(0, 270), nullptr, {kDecoderError, kDataFailed}, ""},
      {"empty block", "", nullptr, {kDecoderError, kDataFailed}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.messages.clear();
    progress.calls.clear();
    Load({Packed("d.bin", c.block, 4), Stored("after.txt", "after")});
    sim::Snapshot before = os.TakeSnapshot();
    if (c.arm) c.arm(os);
    EXPECT_EQ(kStop, RunJob());
    EXPECT_EQ(c.messages, os.MessageTexts());
    EXPECT_EQ(c.writtenBeforeRollback, progress.WrittenAt(1));
    EXPECT_EQ("after", progress.WrittenAt(2));
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    EXPECT_EQ(0u, os.LiveAllocations());
    os.ClearFaults();
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

TEST_F(Extraction, ReadWriteAndAllocationFaultsFailTheEntry) {
  struct Case {
    const char* name;
    std::function<void(sim::SimulatedWindows&)> arm;
    const char* message;
  } cases[] = {
      {"read", [](sim::SimulatedWindows& os) { os.FailCall(Call::ReadFile, 1); }, kDataFailed},
      // The entry's write and flush come after the journal's three records:
      // the run, the folder New, the file a.dat (and its flushes, with the
      // target folder's after the run's record).
      {"write", [](sim::SimulatedWindows& os) { os.FailCall(Call::WriteFile, 4); }, kDataFailed},
      {"flush", [](sim::SimulatedWindows& os) { os.FailCall(Call::FlushFileBuffers, 5); },
       kDataFailed},
      {"alloc", [](sim::SimulatedWindows& os) { os.FailCall(Call::HeapAlloc, 1); }, kDataFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.messages.clear();
    progress.calls.clear();
    Load({Stored("New\\a.dat", "aaaa"), Stored("New\\b.dat", "bbbb")});
    sim::Snapshot before = os.TakeSnapshot();
    c.arm(os);
    EXPECT_EQ(kStop, RunJob());
    EXPECT_THAT(os.MessageTexts(), ElementsAre(c.message));
    EXPECT_THAT(Items(job->CreatedItems()), ElementsAre("C:\\Host\\New\\", "C:\\Host\\New\\b.dat"));
    EXPECT_EQ("bbbb", progress.WrittenAt(2));  // the next entry reads its own block
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    EXPECT_EQ(0u, os.LiveAllocations());
    os.ClearFaults();
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

// A disk that fills during the run (another program took the space after
// the check): the write the disk refuses gives the free-space message, not
// the decoding one, and the run is rolled back.
TEST_F(Extraction, AWriteRefusedForLackOfSpaceSaysTheDiskIsFull) {
  Load({Stored("New\\a.dat", Bytes(100000, 'a')), Stored("b.dat", "b")});
  os.SetFreeBytes('C', 50000);
  const sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kNoFreeSpace));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_EQ(50000u, os.FreeBytes('C'));
}

// A write the full disk refuses (ERROR_DISK_FULL) says so once and ends the
// run there: the entries after it are not tried (each would say the same
// again, and the run is undone anyway).
TEST_F(Extraction, AFullDiskEndsTheRunAtItsFirstRefusedWrite) {
  Load({Stored("New\\a.dat", "aaaa"), Stored("New\\b.dat", "bbbb"), Stored("c.dat", "c")});
  const sim::Snapshot before = os.TakeSnapshot();
  os.FailWritesTo("C:\\Host\\New\\a.dat");
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kNoFreeSpace));
  EXPECT_THAT(progress.Files(), ElementsAre("C:\\Host\\New\\a.dat"));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(Extraction, PackagePositionIsRegainedAfterAFailedMove) {
  Load({Skipped("s.dat", "skipped"), Stored("a.dat", "aaaa")});
  os.FailCall(Call::SetFilePointer, 2);  // the skip's move
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("aaaa", os.FileData("C:\\Host\\a.dat"));
}

TEST_F(Extraction, WithoutProgressDialogTheRunIsTheSame) {
  Load({Stored("a.dat", "a"), Skipped("b.dat", "b")});
  progressView = nullptr;
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("a", os.FileData("C:\\Host\\a.dat"));
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_THAT(os.sleeps, ElementsAre(1000, 1000));
}

TEST_F(Extraction, ReadOnlyCreatedFileIsRemovedByTheRollback) {
  Load({Stored("New\\ro.dat", "ro"), Packed("bad.bin", "not lwc", 99)});
  progress.onPos = [&](int done) {
    if (done == 1) platform::Os().SetFileAttributesA("C:\\Host\\New\\ro.dat", platform::kAttrReadOnly);
  };
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

// A host file that an entry replaces.
class ReplacedHostFile : public RunFixture {
 protected:
  const char* kOriginal = "C:\\Host\\Data\\Map.dat";
  Bytes original = Bytes("host's own map\0\x01\x02", 17);
};

TEST_F(ReplacedHostFile, IsReplacedAndBecomesACreatedItem) {
  os.AddFile(kOriginal, original, platform::kAttrArchive);
  Load({Stored("Data\\Map.dat", "new map")});
  EXPECT_EQ(kGoOn, RunJob());
  EXPECT_EQ("new map", os.FileData(kOriginal));
  EXPECT_THAT(Items(job->CreatedItems()), ElementsAre(kOriginal));
  // The copy set aside is gone after the good run.
  sim::Snapshot after = os.TakeSnapshot();
  for (const auto& f : after.files) EXPECT_EQ(std::string::npos, f.first.find("~SFX")) << f.first;
  EXPECT_EQ(2, os.OpenFileCount());  // package and last output
}

TEST_F(ReplacedHostFile, IsRestoredByteForByteWithItsAttributesAfterAFailedRun) {
  // Attributes 0 (normal): the replacement gets the archive bit, the
  // original must not.
  for (uint32_t attributes : {0u, static_cast<uint32_t>(platform::kAttrArchive)}) {
    SCOPED_TRACE(attributes);
    os.AddFile(kOriginal, original, attributes);
    os.AddFile("C:\\Host\\Data\\Other.dat", "other");
    Load({Stored("Data\\Map.dat", "new map"), Stored("data\\other.DAT", "new other"),
          Packed("bad.bin", "not lwc", 99)});
    sim::Snapshot before = os.TakeSnapshot();
    EXPECT_EQ(kStop, RunJob());
    EXPECT_EQ("new map", progress.WrittenAt(1));
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

TEST_F(ReplacedHostFile, WhoseOwnEntryFailsIsRestored) {
  os.AddFile(kOriginal, original);
  Load({Packed("Data\\Map.dat", "not lwc", 99)});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(ReplacedHostFile, WrittenTwiceIsStillRestoredOnce) {
  os.AddFile(kOriginal, original);
  Load({Stored("Data\\Map.dat", "first"), Stored("DATA\\MAP.DAT", "second"),
        Packed("bad.bin", "x", 9)});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ("second", progress.WrittenAt(2));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(ReplacedHostFile, ThatCannotBeOverwrittenFailsAsBeforeAndStaysUntouched) {
  struct Case {
    const char* name;
    uint32_t attributes;
    bool held;
  } cases[] = {
      {"read-only", platform::kAttrReadOnly, false},
      {"hidden", platform::kAttrHidden, false},
      {"system", platform::kAttrSystem | platform::kAttrArchive, false},
      {"open elsewhere", platform::kAttrArchive, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.messages.clear();
    os.AddFile(kOriginal, original, c.attributes);
    if (c.held) os.HoldOpen(kOriginal, 0);
    Load({Stored("Data\\Map.dat", "new map")});
    sim::Snapshot before = os.TakeSnapshot();
    EXPECT_EQ(kStop, RunJob());
    EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    if (c.held) os.ReleaseHeld(kOriginal);
    job.reset();
    platform::Os().SetFileAttributesA(kOriginal, platform::kAttrNormal);
    platform::Os().DeleteFileA(kOriginal);
    platform::Os().DeleteFileA(kPackagePath);
  }
}

TEST_F(ReplacedHostFile, CopyNameAvoidsFilesAlreadyThere) {
  os.AddFile(kOriginal, original);
  os.AddFile("C:\\Host\\Data\\~SFX0001.TMP", "someone else's");
  Load({Stored("Data\\Map.dat", "new"), Packed("bad.bin", "x", 9)});
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(ReplacedHostFile, AFailedMoveAsideFailsTheEntry) {
  os.AddFile(kOriginal, original);
  Load({Stored("Data\\Map.dat", "new")});
  os.FailCall(Call::MoveFile, 1);
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

TEST_F(ReplacedHostFile, IsCopiedBackWhenItCannotBeRenamedBack) {
  os.AddFile(kOriginal, original, 0);  // normal: the copy must not keep the archive bit
  os.AddFile("C:\\Host\\Data\\Other.dat", "other", platform::kAttrArchive);
  Load({Stored("Data\\Map.dat", "new map"), Stored("Data\\Other.dat", "new other")});
  os.FailCall(Call::MoveFile, 2, /*persistent=*/true);  // Other.dat's, and every later one
  sim::Snapshot before = os.TakeSnapshot();
  EXPECT_EQ(kStop, RunJob());
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
}

// A replaced host file of 300 MB that cannot be renamed back is copied back
// on Windows 98 a piece at a time: no read or write and no heap block near
// the 256 MB that a 9x heap refuses in one block.
TEST_F(ReplacedHostFile, OfThreeHundredMegabytesIsCopiedBackInPiecesOnWindows98) {
  os.SetVersion(sim::versions::Win98);
  const uint64_t kSize = 300u << 20;
  sim::FileBytes big(Bytes("head"));
  big.Fill(big.size(), 'x', kSize - 8);
  big.Write(big.size(), "tail", 4);
  os.AddFile(kOriginal, big, platform::kAttrArchive);
  Load({Stored("Data\\Map.dat", "new map"), Packed("bad.bin", "not lwc", 99)});
  os.FailCall(Call::MoveFile, 2, /*persistent=*/true);  // the rename back, and every later one
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ(kSize, os.FileSize(kOriginal));
  EXPECT_EQ(static_cast<uint32_t>(platform::kAttrArchive), os.Attributes(kOriginal));
  platform::Handle file = platform::Os().CreateFileA(kOriginal, platform::kGenericRead,
                                                     platform::kFileShareRead,
                                                     platform::kOpenExisting);
  ASSERT_NE(file, platform::kInvalidHandle);
  for (uint64_t at : {uint64_t{0}, kSize / 2, kSize - 4}) {
    char bytes[4];
    uint32_t done = 0;
    ASSERT_TRUE(platform::Os().SetFilePointer(file, static_cast<int64_t>(at),
                                              platform::kFileBegin, nullptr));
    ASSERT_TRUE(platform::Os().ReadFile(file, bytes, 4, &done));
    EXPECT_EQ(at == 0 ? "head" : at == kSize - 4 ? "tail" : "xxxx", Bytes(bytes, done)) << at;
  }
  platform::Os().CloseHandle(file);
  EXPECT_FALSE(os.Exists("C:\\Host\\Data\\~SFX0001.TMP"));
  EXPECT_LE(os.LargestTransfer(), 256u * 1024);
  EXPECT_LE(os.PeakHeapBytes(), 1u << 20);
}

// Where a host file is set aside: next to it while "<its folder>~SFX0001.TMP"
// fits MAX_PATH (259 bytes and the terminator), else in the target folder,
// else in the volume's root; from there a failed run puts it back and a
// good one removes it.
TEST(SetAside, GoesWhereItsNameFitsAndIsRestoredOrRemovedFromThere) {
  struct Case {
    const char* name;
    std::string target;
    std::string relative;
    std::string copy;  // where the host file lies while the run goes
  };
  const std::string host = "C:\\Host\\";
  // C:\Host\Data\<name>\ is 14 bytes and the name.
  const std::string folder247 = host + "Data\\" + std::string(233, 'd') + "\\";
  const std::string folder248 = host + "Data\\" + std::string(234, 'd') + "\\";
  const std::string longTarget = "C:\\" + std::string(244, 't') + "\\";
  const Case cases[] = {
      {"a name of 259 bytes: next to the file", host, folder247.substr(host.size()) + "a.dat",
       folder247 + "~SFX0001.TMP"},
      {"a name of 260 bytes: in the target folder", host, folder248.substr(host.size()) + "a.dat",
       host + "~SFX0001.TMP"},
      {"a target folder of 248 bytes: in the root", longTarget, "a.dat", "C:\\~SFX0001.TMP"},
  };
  ASSERT_EQ(259u, cases[0].copy.size());
  ASSERT_EQ(260u, (folder248 + "~SFX0001.TMP").size());
  for (const Case& c : cases) {
    for (bool runFails : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (runFails ? ", failed run" : ", good run"));
      Scenario s;
      const std::string original = c.target + c.relative;
      s.os.AddFile(original, "host's own", platform::kAttrArchive);
      std::vector<Entry> entries = {Stored(c.relative, "new")};
      if (runFails) entries.push_back(Packed("bad.bin", "not lwc", 99));
      s.Load(entries, c.target);
      sim::Snapshot before = s.os.TakeSnapshot();
      Bytes asideDuringRun;
      s.progress.onPos = [&](int done) {
        if (done == 1) asideDuringRun = s.os.FileData(c.copy);
      };
      EXPECT_EQ(runFails ? kStop : kGoOn, s.RunJob());
      EXPECT_EQ("host's own", asideDuringRun);
      EXPECT_FALSE(s.os.Exists(c.copy));
      if (runFails) {
        EXPECT_EQ(before, s.os.TakeSnapshot()) << s.os.TakeSnapshot().DiffAgainst(before);
      } else {
        EXPECT_EQ("new", s.os.FileData(original));
        EXPECT_THAT(s.os.MessageTexts(), ElementsAre());
      }
    }
  }
}

}  // namespace
}  // namespace run_test
