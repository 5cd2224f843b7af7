// ReadPackage on the simulated Windows: what is refused as a damaged
// package, what passes, and that only the package's head is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "nothrow_new_fault.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_builder.h"

namespace {

using fixture::SetEntryCount;
using fixture::SetTrailer;
using fixture::StoredEntry;
using fixture::ToText;

const char kExePath[] = "C:\\Setup\\inst.exe";
const char kCommandLine[] = "\"C:\\Setup\\inst.exe\" /lang ja";
constexpr size_t kStubSize = 512;

package::PackageHeader TitledHeader() {
  return fixture::Header(fixture::PackageTexts("Title", "Description", "", "", ""));
}

// The installer of `entries` behind a 512-byte stub, without an integrity
// record: its head is all that ReadPackage reads.
std::vector<uint8_t> PackageOf(const std::vector<package::BuiltEntry>& entries,
                               const package::PackageHeader& header = TitledHeader()) {
  return fixture::BuildPackage(fixture::MakeFakeStub(kStubSize), header, entries,
                               package::Record::Without);
}

std::vector<uint8_t> OneEntryPackage() { return PackageOf({StoredEntry("Data\\a.txt", "hello")}); }

// Counts the bytes the program reads.
class CountingWindows : public sim::SimulatedWindows {
 public:
  bool ReadFile(platform::Handle file, void* buffer, uint32_t count, uint32_t* done) override {
    bool ok = sim::SimulatedWindows::ReadFile(file, buffer, count, done);
    if (ok && done != nullptr) bytesRead += *done;
    return ok;
  }
  uint64_t bytesRead = 0;
};

class ReadPackageTest : public ::testing::Test {
 protected:
  ReadPackageTest() : scope_(machine) {}

  // Runs ReadPackage on `file` installed as the program's own file.
  StepResult Read(const std::string& file, InstallJob& job) {
    machine.AddFile(kExePath, file);
    return job.ReadPackage();
  }

  void ExpectRefusedAlone() {
    ASSERT_EQ(machine.messages.size(), 1u);
    EXPECT_EQ(machine.messages[0].text, kDamagedPackage);
    EXPECT_EQ(machine.messages[0].type, platform::kMbOk);
  }

  CountingWindows machine;
  sim::ScopedSimulation scope_;
};

struct DamagedCase {
  const char* name;
  std::string file;
};

std::vector<DamagedCase> DamagedCases() {
  std::vector<DamagedCase> cases;
  // A good header and table at offset 100: the offset alone refuses it.
  cases.push_back({"offset 100", ToText(fixture::WithStubSize(OneEntryPackage(), 100))});
  {
    std::vector<uint8_t> file = OneEntryPackage();
    SetTrailer(&file, 0);
    cases.push_back({"offset 0", ToText(file)});
  }
  {
    std::vector<uint8_t> file = OneEntryPackage();
    SetTrailer(&file, static_cast<uint32_t>(file.size()) + 1);
    cases.push_back({"offset beyond the file", ToText(file)});
  }
  {
    std::vector<uint8_t> file = OneEntryPackage();
    SetTrailer(&file, static_cast<uint32_t>(file.size()));
    cases.push_back({"offset equal to the length", ToText(file)});
  }
  {
    // The header would start 100 bytes before the end.
    std::vector<uint8_t> file = OneEntryPackage();
    SetTrailer(&file, static_cast<uint32_t>(file.size()) - 100);
    cases.push_back({"header past the end", ToText(file)});
  }
  cases.push_back({"entry count 0", ToText(PackageOf({}))});
  {
    // Two entries announced, one entry's record and no block present.
    std::vector<uint8_t> file = PackageOf({StoredEntry("a.txt", "")});
    SetEntryCount(&file, 2);
    cases.push_back({"table past the end", ToText(file)});
  }
  {
    std::vector<uint8_t> file = OneEntryPackage();
    SetEntryCount(&file, 0xFFFFFFFFu);
    cases.push_back({"huge entry count", ToText(file)});
  }
  for (uint32_t last : {7u, 0x7FFFFFF0u}) {
    std::vector<uint8_t> program = fixture::MakeFakeStub(4004);
    SetTrailer(&program, last);
    cases.push_back({last == 7 ? "a program with no package, small last number"
                               : "a program with no package, large last number",
                     ToText(program)});
  }
  cases.push_back({"shorter than a trailer", std::string("MZ")});
  cases.push_back({"empty file", std::string()});
  return cases;
}

TEST_F(ReadPackageTest, DamagedPackagesAreRefusedWithTheOneMessage) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.name);
    machine.messages.clear();
    InstallJob job(kCommandLine);
    EXPECT_EQ(Read(c.file, job), kStop);
    ExpectRefusedAlone();
    // Nothing half-read stays in the job as a table.
    EXPECT_EQ(job.EntryCount(), 0u);
    EXPECT_EQ(job.EntryTable(), nullptr);
  }
}

// A text that fills its field without a terminator makes the package
// damaged: every text of the header and the entry paths, the first entry's
// and the last one's. The same text one byte shorter, with its terminator
// in the field's last byte, passes.
TEST_F(ReadPackageTest, TextFillingItsFieldIsADamagedPackage) {
  using package::PackageEntry;
  using package::PackageHeader;
  const std::string good =
      ToText(PackageOf({StoredEntry("a.txt", "a"), StoredEntry("Data\\b.txt", "bb")}));
  const size_t header = kStubSize;
  const size_t table = header + package::kPackageHeaderSize + package::kEntryCountSize;
  const struct {
    const char* name;
    size_t at;
    size_t width;
  } fields[] = {
      {"title", header + offsetof(PackageHeader, title), package::kTitleWidth},
      {"description", header + offsetof(PackageHeader, description), package::kDescriptionWidth},
      {"program", header + offsetof(PackageHeader, programText), package::kProgramWidth},
      {"arguments", header + offsetof(PackageHeader, argumentText), package::kArgumentsWidth},
      {"host product key", header + offsetof(PackageHeader, hostProductKey),
       package::kHostProductKeyWidth},
      {"maker key", header + offsetof(PackageHeader, makerKey), package::kMakerKeyWidth},
      {"package id", header + offsetof(PackageHeader, packageId), package::kPackageIdWidth},
      {"first entry's path", table + offsetof(PackageEntry, relativePath),
       package::kRelativePathWidth},
      {"last entry's path", table + package::kEntrySize + offsetof(PackageEntry, relativePath),
       package::kRelativePathWidth},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    std::string unterminated = good;
    unterminated.replace(f.at, f.width, f.width, 'x');
    machine.messages.clear();
    {
      InstallJob job(kCommandLine);
      EXPECT_EQ(Read(unterminated, job), kStop);
      ExpectRefusedAlone();
      EXPECT_EQ(job.EntryCount(), 0u);
      EXPECT_EQ(job.EntryTable(), nullptr);
    }

    std::string full = good;
    full.replace(f.at, f.width - 1, f.width - 1, 'x');
    full[f.at + f.width - 1] = '\0';
    machine.messages.clear();
    InstallJob job(kCommandLine);
    EXPECT_EQ(Read(full, job), kGoOn);
    EXPECT_TRUE(machine.messages.empty());
  }
}

TEST_F(ReadPackageTest, Offset101PassesTheOffsetTests) {
  InstallJob job(kCommandLine);
  EXPECT_EQ(Read(ToText(fixture::WithStubSize(OneEntryPackage(), 101)), job), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
  EXPECT_EQ(job.FirstBlockOffset(), 101u + 1248u + 276u);
}

TEST_F(ReadPackageTest, ExecutableThatCannotBeOpenedIsDamaged) {
  struct Case {
    const char* name;
    const char* commandLine;
    bool lockedByOther;
  } cases[] = {
      {"missing file", "\"C:\\Setup\\other.exe\"", false},
      {"empty own path", "", false},
      {"held open without sharing", kCommandLine, true},
  };
  machine.AddFile(kExePath, ToText(OneEntryPackage()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.messages.clear();
    if (c.lockedByOther) machine.HoldOpen(kExePath, 0);
    InstallJob job(c.commandLine);
    EXPECT_EQ(job.ReadPackage(), kStop);
    ExpectRefusedAlone();
    if (c.lockedByOther) machine.ReleaseHeld(kExePath);
  }
}

// The package is read from the file the system started, whatever the
// command line calls it; the command line's cut path stands in only where
// the system names no file.
TEST_F(ReadPackageTest, TheOwnFileIsTheOneTheSystemNames) {
  const char kBlankPath[] = "C:\\My Setup\\inst.exe";
  machine.AddFile(kBlankPath, ToText(OneEntryPackage()));
  struct Case {
    const char* name;
    const char* commandLine;
    bool moduleNamed;  // GetModuleFileNameA answers
    StepResult expected;
  } cases[] = {
      {"name without its extension", "inst", true, kGoOn},
      {"unquoted path with a blank", "C:\\My Setup\\inst.exe /x", true, kGoOn},
      {"quoted path", "\"C:\\My Setup\\inst.exe\" /x", true, kGoOn},
      {"no module name, quoted path", "\"C:\\My Setup\\inst.exe\" /x", false, kGoOn},
      {"no module name, unquoted path with a blank", "C:\\My Setup\\inst.exe", false, kStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.messages.clear();
    machine.ClearFaults();
    machine.SetModulePath(kBlankPath);
    if (!c.moduleNamed) machine.FailCall(sim::Call::GetModuleFileName, 1, true);
    InstallJob job(c.commandLine);
    EXPECT_EQ(job.ReadPackage(), c.expected);
    if (c.expected == kGoOn) {
      EXPECT_TRUE(machine.messages.empty());
      EXPECT_EQ(job.EntryCount(), 1u);
    } else {
      ExpectRefusedAlone();
    }
  }
  machine.ClearFaults();
}

// A module path that fills the buffer is cut: the command line's path is
// used instead.
TEST_F(ReadPackageTest, AModulePathCutToTheBufferIsNotOpened) {
  machine.AddFile(kExePath, ToText(OneEntryPackage()));
  machine.SetModulePath("C:\\" + std::string(300, 'a') + ".exe");
  InstallJob job(kCommandLine);
  EXPECT_EQ(job.ReadPackage(), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
}

TEST_F(ReadPackageTest, OneEntryWithEmptyTextsIsAccepted) {
  const std::string file = ToText(
      PackageOf({StoredEntry("", "")}, fixture::Header(fixture::PackageTexts("", "", "", "", ""))));
  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(file, job), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
  EXPECT_EQ(job.EntryCount(), 1u);
  ASSERT_NE(job.EntryTable(), nullptr);
  EXPECT_STREQ(job.GetTitle(), "");
  EXPECT_STREQ(job.GetDescription(), "");
  EXPECT_EQ(job.Header().hostProductKey[0], '\0');
  EXPECT_EQ(job.FirstBlockOffset(), kStubSize + 1248u + 276u);
}

TEST_F(ReadPackageTest, HeaderAndTableAreCopiedAsTheyStandReservedFieldsIncluded) {
  package::PackageHeader header = fixture::Header(fixture::PackageTexts(
      "\x83\x5C\x83\x74\x83\x67", "Description", "Pkg01", "Host", "Maker"));  // ソフト
  std::memset(header.reserved1, 0xFF, sizeof header.reserved1);
  std::memset(header.reserved2, 0xFF, sizeof header.reserved2);
  const std::string file = ToText(PackageOf(
      {
          // Every flag bit but the skip flag, and the reserved field full.
          fixture::RawEntry("Data\\a.txt", fixture::ToBytes("alpha"), 5, 0xFEFFFFFFu,
                            0xFFFFFFFFu),
          // A packed block; its size field is taken as it stands.
          fixture::RawEntry("Data\\b.bin", std::vector<uint8_t>(300, 'b'), 1000,
                            package::kSkipFlag),
      },
      header));

  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(file, job), kGoOn);
  EXPECT_TRUE(machine.messages.empty());

  EXPECT_EQ(std::memcmp(&job.Header(), &header, sizeof header), 0);
  ASSERT_EQ(job.EntryCount(), 2u);
  EXPECT_EQ(std::memcmp(job.EntryTable(), file.data() + kStubSize + 1248, 2 * 276), 0);
  EXPECT_STREQ(job.EntryTable()[0].relativePath, "Data\\a.txt");
  EXPECT_EQ(job.EntryTable()[0].flags, 0xFEFFFFFFu);
  EXPECT_FALSE(job.EntryTable()[0].IsSkipped());
  EXPECT_EQ(job.EntryTable()[1].packedSize, 300u);
  EXPECT_EQ(job.EntryTable()[1].size, 1000u);
  EXPECT_TRUE(job.EntryTable()[1].IsSkipped());
  EXPECT_EQ(job.FirstBlockOffset(), kStubSize + 1248u + 2u * 276u);
}

TEST_F(ReadPackageTest, OnlyThePackageHeadIsRead) {
  std::vector<package::BuiltEntry> entries;
  for (int i = 0; i < 3; ++i) {
    entries.push_back(StoredEntry("f" + std::to_string(i), std::string(200000, 'x')));
  }
  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(ToText(PackageOf(entries)), job), kGoOn);
  // The program's DOS header (for a PE header's security directory; this
  // fake program has none), trailer, header, count, table: five reads of
  // exactly their sizes.
  EXPECT_EQ(machine.CallCount(sim::Call::ReadFile), 5);
  EXPECT_EQ(machine.bytesRead, 64u + 4u + 1244u + 4u + 3u * 276u);
}

TEST_F(ReadPackageTest, PackageFileStaysOpenAndSharedUntilClose) {
  struct Case {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"accepted", ToText(OneEntryPackage()), 1},
      {"refused", ToText(PackageOf({})), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallJob job(kCommandLine);
    EXPECT_EQ(Read(c.file, job), c.result);
    EXPECT_TRUE(job.PackageFile().IsOpen());
    EXPECT_EQ(machine.OpenHandleCount(), 1);
    // Other openers may read and write the file meanwhile.
    platform::Handle other = machine.CreateFileA(
        kExePath, platform::kGenericRead | platform::kGenericWrite,
        platform::kFileShareRead | platform::kFileShareWrite, platform::kOpenExisting);
    EXPECT_NE(other, platform::kInvalidHandle);
    if (other != platform::kInvalidHandle) machine.CloseHandle(other);
    job.Close();
    EXPECT_EQ(machine.OpenHandleCount(), 0);
  }
}

TEST_F(ReadPackageTest, AnotherOpenerSharingTheFileDoesNotStopTheRead) {
  machine.AddFile(kExePath, ToText(OneEntryPackage()));
  machine.HoldOpen(kExePath, platform::kFileShareRead | platform::kFileShareWrite);
  InstallJob job(kCommandLine);
  EXPECT_EQ(job.ReadPackage(), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
}

// Every file call after the open that fails turns the package into a
// damaged one: the message, 0, and nothing else.
TEST_F(ReadPackageTest, EveryFailingFileCallIsADamagedPackage) {
  const sim::Call calls[] = {sim::Call::CreateFile, sim::Call::GetFullPathName,
                             sim::Call::ReadFile, sim::Call::SetFilePointer,
                             sim::Call::GetFileSize};
  std::string file = ToText(OneEntryPackage());
  machine.AddFile(kExePath, file);
  int made[sizeof calls / sizeof calls[0]];
  {
    InstallJob job(kCommandLine);
    ASSERT_EQ(job.ReadPackage(), kGoOn);
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) made[i] = machine.CallCount(calls[i]);
  }
  EXPECT_EQ(made[2], 5);  // ReadFile: DOS header, trailer, header, count, table
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    for (int nth = 1; nth <= made[i]; ++nth) {
      SCOPED_TRACE(std::string(sim::CallName(calls[i])) + " call " + std::to_string(nth));
      machine.messages.clear();
      machine.ClearFaults();
      machine.FailCall(calls[i], nth);
      int fired = machine.FaultsFired();
      InstallJob job(kCommandLine);
      EXPECT_EQ(job.ReadPackage(), kStop);
      EXPECT_EQ(machine.FaultsFired(), fired + 1);
      ExpectRefusedAlone();
    }
  }
  machine.ClearFaults();
}

TEST_F(ReadPackageTest, EntryTableWithoutMemoryIsRefused) {
  machine.AddFile(kExePath, ToText(OneEntryPackage()));
  InstallJob job(kCommandLine);
  start_test::FailNextNothrowArrayNew();
  EXPECT_EQ(job.ReadPackage(), kStop);
  EXPECT_TRUE(start_test::NothrowArrayNewFailed());
  ExpectRefusedAlone();
  EXPECT_EQ(job.EntryCount(), 0u);
}

// Entries that Windows would write to one file, or a file that another
// entry needs as its folder: the second would replace the first, or fail
// after it. Refused as damaged before anything is written; an entry that
// writes nothing takes no part.
TEST_F(ReadPackageTest, EntriesThatWouldBeOneFileOrAFileAndItsFolderAreDamaged) {
  const std::string data = "\x83\x66\x81\x5B\x83\x5E\\";  // データ\ (Shift-JIS)
  const uint32_t skip = package::kSkipFlag;
  struct Case {
    const char* name;
    std::vector<package::BuiltEntry> entries;
    StepResult result;
  };
  const Case cases[] = {
      {"full-width letters in two cases",
       {StoredEntry(data + "\x82\x81.txt", "a"), StoredEntry(data + "\x82\x60.txt", "A")}, kStop},
      {"one kanji in its IBM and its NEC-selected code",
       {StoredEntry("\xFA\x5C", "1"), StoredEntry("x", ""), StoredEntry("\xED\x40", "2")}, kStop},
      {"a file and a folder", {StoredEntry("a", "1"), StoredEntry("a\\b.txt", "2")}, kStop},
      {"a file and a folder in another case",
       {StoredEntry("maps/n.txt", "1"), StoredEntry("Maps", "2")}, kStop},
      {"the pair with one entry skipped",
       {StoredEntry(data + "\x82\x81.txt", "a"), StoredEntry(data + "\x82\x60.txt", "A", skip)},
       kGoOn},
      {"two letters", {StoredEntry(data + "\x82\x81.txt", "a"), StoredEntry(data + "\x82\x82.txt", "b")},
       kGoOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.messages.clear();
    InstallJob job(kCommandLine);
    EXPECT_EQ(c.result, Read(ToText(PackageOf(c.entries)), job));
    if (c.result == kStop) {
      ExpectRefusedAlone();
      EXPECT_EQ(job.EntryCount(), 0u);
    } else {
      EXPECT_TRUE(machine.messages.empty());
    }
  }
}

// The check needs room for the entries' order; without it, the start ends
// with the memory message.
TEST_F(ReadPackageTest, NoRoomToCompareThePathsEndsTheStart) {
  machine.AddFile(kExePath, ToText(OneEntryPackage()));
  InstallJob job(kCommandLine);
  machine.FailCall(sim::Call::HeapAlloc, 1);
  EXPECT_EQ(job.ReadPackage(), kStop);
  ASSERT_EQ(machine.messages.size(), 1u);
  EXPECT_EQ(machine.messages[0].text, kOutOfMemory);
  machine.ClearFaults();
}

}  // namespace
