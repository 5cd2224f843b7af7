// The journal's typed records (each kind encoded and decoded by its own
// struct) and the one undo that works from them, for the rollback and the
// recovery alike.
#include <gtest/gtest.h>

#include <string>

#include "engine/journal_records.h"
#include "engine/run_undo.h"
#include "platform/sim/simulated_windows.h"

namespace {

template <class T>
std::string Bytes(const T& typed) {
  journal::Record record = journal::Encode(typed);
  return record.Finish().str();
}

journal::Records Read(const std::string& bytes) {
  journal::Records records;
  EXPECT_TRUE(records.Take(CString(bytes)));
  return records;
}

TEST(JournalRecords, EachKindComesBackAsItWasWritten) {
  const std::string markerData("\x01\x00\x02", 3);
  const journal::Records records =
      Read(Bytes(journal::RunRecord{"C:\\Host\\", "Host", "C:\\Host\\Uninst.log",
                                    "Software\\Maker\\Host", "Pack"}) +
           Bytes(journal::FolderRecord{"C:\\Host\\New\\"}) +
           Bytes(journal::FileRecord{"C:\\Host\\New\\a.dat"}) +
           Bytes(journal::SetAsideRecord{"C:\\Host\\b.dll", "C:\\Host\\~SFX0001.TMP"}) +
           Bytes(journal::MarkerRecord{true, 3, markerData.data(), 3}) +
           Bytes(journal::LogRecord{0x21, 38}) + Bytes(journal::CommitRecord{}));
  ASSERT_EQ(7u, records.Count());
  journal::RunRecord run;
  ASSERT_TRUE(records.Decode(0, &run));
  EXPECT_STREQ("C:\\Host\\", run.folder);
  EXPECT_STREQ("Host", run.hostKey);
  EXPECT_STREQ("C:\\Host\\Uninst.log", run.logPath);
  EXPECT_STREQ("Software\\Maker\\Host", run.markerKeyPath);
  EXPECT_STREQ("Pack", run.markerName);
  journal::FolderRecord folder;
  journal::FileRecord file;
  EXPECT_FALSE(records.Decode(1, &file));  // a D record is no F record
  ASSERT_TRUE(records.Decode(1, &folder));
  EXPECT_STREQ("C:\\Host\\New\\", folder.path);
  ASSERT_TRUE(records.Decode(2, &file));
  EXPECT_STREQ("C:\\Host\\New\\a.dat", file.path);
  journal::SetAsideRecord aside;
  ASSERT_TRUE(records.Decode(3, &aside));
  EXPECT_STREQ("C:\\Host\\b.dll", aside.original);
  EXPECT_STREQ("C:\\Host\\~SFX0001.TMP", aside.copy);
  journal::MarkerRecord marker;
  ASSERT_TRUE(records.Decode(4, &marker));
  EXPECT_TRUE(marker.hadValue);
  EXPECT_EQ(3u, marker.type);
  EXPECT_EQ(markerData, std::string(marker.data, marker.size));
  journal::LogRecord log;
  ASSERT_TRUE(records.Decode(5, &log));
  EXPECT_EQ(0x21u, log.attributes);
  EXPECT_EQ(38u, log.length);
  EXPECT_TRUE(records.Has(journal::kCommit));
  EXPECT_FALSE(records.Has(journal::kRetry));
}

// Bodies that lack their fields (no run writes them; a planted journal
// may): texts read as empty, the marker's and the log's words refuse.
TEST(JournalRecords, AShortBodyIsReadWithinTheRecord) {
  journal::Record shortRun(journal::kRun);
  shortRun.Text("C:\\Host\\");
  journal::Record shortMarker(journal::kMarker);
  shortMarker.Bytes("\1\3\0", 3);
  journal::Record shortLog(journal::kLog);
  shortLog.Word(0x20);
  const journal::Records records = Read(shortRun.Finish().str() + shortMarker.Finish().str() +
                                        shortLog.Finish().str());
  ASSERT_EQ(3u, records.Count());
  journal::RunRecord run;
  ASSERT_TRUE(records.Decode(0, &run));
  EXPECT_STREQ("C:\\Host\\", run.folder);
  EXPECT_STREQ("", run.hostKey);
  EXPECT_STREQ("", run.markerName);
  journal::MarkerRecord marker;
  EXPECT_FALSE(records.Decode(1, &marker));
  journal::LogRecord log;
  EXPECT_FALSE(records.Decode(2, &log));
}

class OneUndo : public ::testing::Test {
 protected:
  OneUndo() : scope_(os) {
    os.AddFile("C:\\Host\\Host.exe", "MZ host");
    os.AddFile("C:\\Host\\Uninst.log", "C:\\Host\\Host.exe\r\n", platform::kAttrReadOnly);
    os.AddRegKey("HKCU\\Software\\Maker\\Host");
    os.AddFile("C:\\Other\\victim.dll", "not the host's");
    before = os.TakeSnapshot();
    // What a run did after its records: a folder and a file in it, the
    // host program replaced (its copy set aside), the marker, two lines in
    // the log.
    os.AddFolder("C:\\Host\\New");
    os.AddFile("C:\\Host\\New\\a.dat", "new", platform::kAttrReadOnly);
    os.AddFile("C:\\Host\\~SFX0001.TMP", os.FileData("C:\\Host\\Host.exe"));
    os.AddFile("C:\\Host\\Host.exe", "MZ new host");
    sim::RegValue marker;
    marker.data = "\1\0\0\0";
    os.SetRegValue("HKCU\\Software\\Maker\\Host", "Pack", marker);
    os.AddFile("C:\\Host\\Uninst.log",
               "C:\\Host\\Host.exe\r\nADDDIR C:\\Host\\New\\\r\nC:\\Host\\New\\a.dat\r\n");
  }

  std::string Journal() const {
    return Bytes(journal::RunRecord{"C:\\Host\\", "Host", "C:\\Host\\Uninst.log",
                                    "Software\\Maker\\Host", "Pack"}) +
           Bytes(journal::FolderRecord{"C:\\Host\\New\\"}) +
           Bytes(journal::FileRecord{"C:\\Host\\New\\a.dat"}) +
           Bytes(journal::SetAsideRecord{"C:\\Host\\Host.exe", "C:\\Host\\~SFX0001.TMP"}) +
           Bytes(journal::MarkerRecord{false, 0, "", 0}) +
           Bytes(journal::LogRecord{platform::kAttrReadOnly, journal::kNoLength}) +
           Bytes(journal::LogRecord{platform::kAttrReadOnly, 18});
  }

  const UndoScope scope{"C:\\Host\\", "C:\\Host\\Uninst.log", nullptr, "Software\\Maker\\Host",
                        "Pack"};
  sim::SimulatedWindows os;
  sim::Snapshot before;

 private:
  sim::ScopedSimulation scope_;
};

TEST_F(OneUndo, PutsEverythingBackAndAgainChangesNothing) {
  const journal::Records records = Read(Journal());
  EXPECT_TRUE(UndoRun(records, scope));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  // An undo ended from outside is done again from the same records.
  EXPECT_TRUE(UndoRun(records, scope));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_EQ(0, os.OpenHandleCount());
  EXPECT_EQ(0, os.OpenKeyCount());
}

TEST_F(OneUndo, WhatItCannotUndoMakesItIncomplete) {
  os.HoldOpen("C:\\Host\\Host.exe");
  EXPECT_FALSE(UndoRun(Read(Journal()), scope));
  EXPECT_EQ("MZ host", os.FileData("C:\\Host\\~SFX0001.TMP"));
  EXPECT_FALSE(os.Exists("C:\\Host\\New"));
}

// Paths outside the target folder are passed over: a file or folder
// elsewhere, a copy moved in from elsewhere, an original elsewhere.
TEST_F(OneUndo, RecordsNamingPathsOutsideTheFolderArePassedOver) {
  os.AddFolder("C:\\Other\\Empty");
  os.AddFile("C:\\Other\\planted.dll", "planted");
  const sim::Snapshot planted = os.TakeSnapshot();
  const std::string journal =
      Bytes(journal::FileRecord{"C:\\Other\\victim.dll"}) +
      Bytes(journal::FileRecord{"C:\\Host\\..\\Other\\victim.dll"}) +
      Bytes(journal::FolderRecord{"C:\\Other\\Empty\\"}) +
      Bytes(journal::SetAsideRecord{"C:\\Host\\Readme.txt", "C:\\Other\\planted.dll"}) +
      Bytes(journal::SetAsideRecord{"C:\\Other\\victim.dll", "C:\\Host\\~SFX0001.TMP"});
  const UndoScope noLog{"C:\\Host\\", "", nullptr, "", ""};
  EXPECT_TRUE(UndoRun(Read(journal), noLog));
  EXPECT_EQ(planted, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(planted);
}

TEST_F(OneUndo, DiscardingACompleteRunDeletesOnlyItsCopies) {
  os.AddFile("C:\\~SFX0002.TMP", "a copy in the root");
  os.AddFile("C:\\Other\\~SFX0003.TMP", "someone else's");
  const std::string journal =
      Journal() +
      Bytes(journal::SetAsideRecord{"C:\\Host\\Data.bin", "C:\\~SFX0002.TMP"}) +
      Bytes(journal::SetAsideRecord{"C:\\Host\\Map.bin", "C:\\Other\\~SFX0003.TMP"});
  DiscardCopies(Read(journal), "C:\\Host\\");
  EXPECT_FALSE(os.Exists("C:\\Host\\~SFX0001.TMP"));
  EXPECT_FALSE(os.Exists("C:\\~SFX0002.TMP"));
  EXPECT_TRUE(os.Exists("C:\\Other\\~SFX0003.TMP"));
  EXPECT_EQ("MZ new host", os.FileData("C:\\Host\\Host.exe"));
}

}  // namespace
