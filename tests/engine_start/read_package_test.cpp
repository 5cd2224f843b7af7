// ReadPackage on the simulated Windows: what is refused as a damaged
// package, what passes, and that only the package's head is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "nothrow_new_fault.h"
#include "package_bytes.h"
#include "platform/sim/simulated_windows.h"

namespace {

using start_test::Build;
using start_test::FixturePackage;
using start_test::StoredEntry;

const char kDamaged[] = "この実行ファイルが壊れている可能性があります。";
const char kExePath[] = "C:\\Setup\\inst.exe";
const char kCommandLine[] = "\"C:\\Setup\\inst.exe\" /lang ja";

FixturePackage OneEntryPackage() {
  FixturePackage p;
  p.entries.push_back(StoredEntry("Data\\a.txt", "hello"));
  return p;
}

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
    EXPECT_EQ(machine.messages[0].text, kDamaged);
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
  {
    // A good header and table at offset 100: the offset alone refuses it.
    FixturePackage p = OneEntryPackage();
    p.stubSize = 100;
    cases.push_back({"offset 100", Build(p)});
  }
  {
    FixturePackage p = OneEntryPackage();
    p.overrideOffset = true;
    p.offset = 0;
    cases.push_back({"offset 0", Build(p)});
  }
  {
    FixturePackage p = OneEntryPackage();
    std::string good = Build(p);
    p.overrideOffset = true;
    p.offset = static_cast<uint32_t>(good.size()) + 1;
    cases.push_back({"offset beyond the file", Build(p)});
  }
  {
    FixturePackage p = OneEntryPackage();
    std::string good = Build(p);
    p.overrideOffset = true;
    p.offset = static_cast<uint32_t>(good.size());
    cases.push_back({"offset equal to the length", Build(p)});
  }
  {
    // The header would start 100 bytes before the end.
    FixturePackage p = OneEntryPackage();
    std::string good = Build(p);
    p.overrideOffset = true;
    p.offset = static_cast<uint32_t>(good.size()) - 100;
    cases.push_back({"header past the end", Build(p)});
  }
  {
    FixturePackage p;  // no entries
    cases.push_back({"entry count 0", Build(p)});
  }
  {
    // Two entries announced, one entry's record and no block present.
    FixturePackage p;
    p.entries.push_back(StoredEntry("a.txt", ""));
    p.overrideCount = true;
    p.count = 2;
    cases.push_back({"table past the end", Build(p)});
  }
  {
    FixturePackage p = OneEntryPackage();
    p.overrideCount = true;
    p.count = 0xFFFFFFFFu;
    cases.push_back({"huge entry count", Build(p)});
  }
  cases.push_back({"a program with no package, small last number",
                   start_test::StubBytes(4000) + start_test::U32(7)});
  cases.push_back({"a program with no package, large last number",
                   start_test::StubBytes(4000) + start_test::U32(0x7FFFFFF0u)});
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
  FixturePackage p;
  p.entries.push_back(StoredEntry("a.txt", "a"));
  p.entries.push_back(StoredEntry("Data\\b.txt", "bb"));
  const std::string good = Build(p);
  const size_t header = p.stubSize;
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
  FixturePackage p = OneEntryPackage();
  p.stubSize = 101;
  InstallJob job(kCommandLine);
  EXPECT_EQ(Read(Build(p), job), kGoOn);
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
  machine.AddFile(kExePath, Build(OneEntryPackage()));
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

TEST_F(ReadPackageTest, OneEntryWithEmptyTextsIsAccepted) {
  FixturePackage p;
  p.title = "";
  p.description = "";
  start_test::FixtureEntry e = StoredEntry("", "");
  p.entries.push_back(e);
  std::string file = Build(p);
  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(file, job), kGoOn);
  EXPECT_TRUE(machine.messages.empty());
  EXPECT_EQ(job.EntryCount(), 1u);
  ASSERT_NE(job.EntryTable(), nullptr);
  EXPECT_STREQ(job.GetTitle(), "");
  EXPECT_STREQ(job.GetDescription(), "");
  EXPECT_EQ(job.Header().hostProductKey[0], '\0');
  EXPECT_EQ(job.FirstBlockOffset(), 512u + 1248u + 276u);
}

TEST_F(ReadPackageTest, HeaderAndTableAreCopiedAsTheyStandReservedFieldsIncluded) {
  FixturePackage p;
  p.title = "\x83\x5C\x83\x74\x83\x67";  // ソフト
  p.hostProductKey = "Host";
  p.makerKey = "Maker";
  p.packageId = "Pkg01";
  p.reservedFill = 0xFF;
  start_test::FixtureEntry a = StoredEntry("Data\\a.txt", "alpha");
  a.reserved = 0xFFFFFFFFu;
  a.flags = 0xFEFFFFFFu;  // every bit but the skip flag
  start_test::FixtureEntry b = StoredEntry("Data\\b.bin", std::string(300, 'b'));
  b.size = 1000;  // a packed block; its size field is taken as it stands
  b.flags = package::kSkipFlag;
  p.entries = {a, b};
  std::string file = Build(p);

  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(file, job), kGoOn);
  EXPECT_TRUE(machine.messages.empty());

  std::string header = start_test::HeaderBytes(p);
  EXPECT_EQ(std::memcmp(&job.Header(), header.data(), header.size()), 0);
  ASSERT_EQ(job.EntryCount(), 2u);
  EXPECT_EQ(std::memcmp(job.EntryTable(), file.data() + 512 + 1248, 2 * 276), 0);
  EXPECT_STREQ(job.EntryTable()[0].relativePath, "Data\\a.txt");
  EXPECT_EQ(job.EntryTable()[0].flags, 0xFEFFFFFFu);
  EXPECT_FALSE(job.EntryTable()[0].IsSkipped());
  EXPECT_EQ(job.EntryTable()[1].packedSize, 300u);
  EXPECT_EQ(job.EntryTable()[1].size, 1000u);
  EXPECT_TRUE(job.EntryTable()[1].IsSkipped());
  EXPECT_EQ(job.FirstBlockOffset(), 512u + 1248u + 2u * 276u);
}

TEST_F(ReadPackageTest, OnlyThePackageHeadIsRead) {
  FixturePackage p;
  for (int i = 0; i < 3; ++i) {
    p.entries.push_back(StoredEntry("f" + std::to_string(i), std::string(200000, 'x')));
  }
  InstallJob job(kCommandLine);
  ASSERT_EQ(Read(Build(p), job), kGoOn);
  // The program's DOS and PE headers (for a security directory), trailer,
  // header, count, table: six reads of exactly their sizes.
  EXPECT_EQ(machine.CallCount(sim::Call::ReadFile), 6);
  EXPECT_EQ(machine.bytesRead, 64u + 160u + 4u + 1244u + 4u + 3u * 276u);
}

TEST_F(ReadPackageTest, PackageFileStaysOpenAndSharedUntilClose) {
  struct Case {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"accepted", Build(OneEntryPackage()), 1},
      {"refused", Build(FixturePackage{}), 0},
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
  machine.AddFile(kExePath, Build(OneEntryPackage()));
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
  std::string file = Build(OneEntryPackage());
  machine.AddFile(kExePath, file);
  int made[sizeof calls / sizeof calls[0]];
  {
    InstallJob job(kCommandLine);
    ASSERT_EQ(job.ReadPackage(), kGoOn);
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) made[i] = machine.CallCount(calls[i]);
  }
  EXPECT_EQ(made[2], 6);  // ReadFile: DOS and PE headers, trailer, header, count, table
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
  FixturePackage p = OneEntryPackage();
  machine.AddFile(kExePath, Build(p));
  InstallJob job(kCommandLine);
  start_test::FailNextNothrowArrayNew();
  EXPECT_EQ(job.ReadPackage(), kStop);
  EXPECT_TRUE(start_test::NothrowArrayNewFailed());
  ExpectRefusedAlone();
  EXPECT_EQ(job.EntryCount(), 0u);
}

}  // namespace
