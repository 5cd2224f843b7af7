// The installer's whole run over a package with an integrity record, on the
// simulated Windows: start-up reads the head and the record and nothing
// else; one byte changed anywhere in the package either stops the
// installer at start-up with the damaged-package message alone, or fails
// its run with the machine as it was, or (a byte of the record's own
// recognition) installs exactly what the whole package installs. Never a
// finished install with a wrong byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "engine/install_job.h"
#include "support/installer_world.h"
#include "package/writer/package_image.h"
#include "support/signed_file.h"
#include "ui/extract_handler.h"

namespace {

using namespace app_test;

// The main dialog, pressed "解凍" at once.
class ExtractAtOnce : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    ++dialogRuns;
    NoWindows windows;
    return RunExtractHandler(job, windows);
  }
  int dialogRuns = 0;
};

// A stored program, a compressed data file, a stored text and an empty
// file (a zero-length block).
std::vector<package::EntrySpec> Entries() {
  std::vector<package::EntrySpec> specs = GoodEntries();
  specs.push_back(fixture::Entry("Data\\Note.txt", fixture::ToBytes("a stored note")));
  specs.push_back(fixture::Entry("Data\\Empty.dat", {}));
  return specs;
}

std::vector<uint8_t> Package(package::Record record = package::Record::With) {
  return fixture::BuildPackage(fixture::MakeFakeStub(4096), HostTexts(), Entries(), record);
}

struct RunResult {
  Texts messages;
  int dialogRuns = 0;
  RunOutcome outcome = RunOutcome::kStopped;
  sim::Snapshot before, after;
};

RunResult RunPackage(const std::vector<uint8_t>& file) {
  World world;
  world.PutInstaller(file);
  RunResult run;
  run.before = world.machine.TakeSnapshot();
  ExtractAtOnce dialog;
  std::unique_ptr<InstallJob> job;
  run.outcome = ::RunInstaller(job, dialog);
  job.reset();
  run.messages = world.machine.MessageTexts();
  run.dialogRuns = dialog.dialogRuns;
  run.after = world.machine.TakeSnapshot();
  return run;
}

// The machine's state without the installer file itself.
sim::Snapshot WithoutInstaller(sim::Snapshot s) {
  s.files.erase("C:\\SETUP\\INST.EXE");
  return s;
}

class CountingMachine : public Machine {
 public:
  bool ReadFile(platform::Handle file, void* buffer, uint32_t count, uint32_t* done) override {
    const bool ok = Machine::ReadFile(file, buffer, count, done);
    if (ok && done != nullptr) bytesRead += *done;
    return ok;
  }
  uint64_t bytesRead = 0;
};

TEST(IntegrityStartup, ReadsTheHeadAndTheRecordOnly) {
  const std::vector<uint8_t> file = Package();
  const uint32_t n = static_cast<uint32_t>(Entries().size());
  CountingMachine machine;
  sim::ScopedSimulation scope(machine);
  machine.AddFile(kOwnPath, Bytes(file));
  InstallJob job(kCommandLine);
  ASSERT_EQ(job.ReadPackage(), kGoOn);
  ASSERT_NE(job.BlockCrcs(), nullptr);
  // The program's DOS header (whose PE header offset lies beyond this fake
  // program: unsigned), trailer, header, count, table, footer, block CRCs.
  EXPECT_EQ(machine.CallCount(sim::Call::ReadFile), 7);
  EXPECT_EQ(machine.bytesRead, 64u + 4u + 1244u + 4u + 276u * n + 32u + 4u * n);
}

// A read or a move that fails while the record is read is a damaged
// package, like one that fails while the head is read.
void ExpectEveryFailingReadOrMoveIsADamagedPackage(const std::vector<uint8_t>& file,
                                                   int leastReads) {
  for (sim::Call call : {sim::Call::ReadFile, sim::Call::SetFilePointer}) {
    int made = 0;
    {
      Machine machine;
      sim::ScopedSimulation scope(machine);
      machine.AddFile(kOwnPath, Bytes(file));
      InstallJob job(kCommandLine);
      ASSERT_EQ(job.ReadPackage(), kGoOn);
      made = machine.CallCount(call);
    }
    EXPECT_GE(made, call == sim::Call::ReadFile ? leastReads : 2);
    for (int nth = 1; nth <= made; ++nth) {
      SCOPED_TRACE(std::string(sim::CallName(call)) + " call " + std::to_string(nth));
      Machine machine;
      sim::ScopedSimulation scope(machine);
      machine.AddFile(kOwnPath, Bytes(file));
      machine.FailCall(call, nth);
      InstallJob job(kCommandLine);
      EXPECT_EQ(job.ReadPackage(), kStop);
      EXPECT_EQ(machine.FaultsFired(), 1);
      EXPECT_EQ(machine.MessageTexts(), Texts{kDamagedPackage});
      EXPECT_EQ(job.BlockCrcs(), nullptr);
    }
  }
}

TEST(IntegrityStartup, EveryFailingReadOrMoveIsADamagedPackage) {
  ExpectEveryFailingReadOrMoveIsADamagedPackage(Package(), 7);
}

// A signed installer whose signing tool padded it: the package before the
// padding and the certificate table installs as the unsigned one does, and
// a read that fails while the program's headers or the bytes before the
// table are read is a damaged package too.
TEST(SignedInstaller, InstallsAsTheUnsignedOne) {
  std::vector<uint8_t> unsignedFile;
  for (size_t stub = 4096; unsignedFile.empty() || unsignedFile.size() % 8 == 0; ++stub)
    unsignedFile = fixture::BuildPackage(fixture::PeProgram(stub), HostTexts(), Entries());
  const std::vector<uint8_t> signedFile = fixture::SignedAsByATool(unsignedFile);
  const RunResult without = RunPackage(unsignedFile);
  const RunResult with = RunPackage(signedFile);
  EXPECT_EQ(with.messages, Texts{kExtractFinished});
  EXPECT_EQ(WithoutInstaller(without.after).DiffAgainst(WithoutInstaller(with.after)), "");
  // DOS and PE headers, the bytes before the table, the head, the record.
  ExpectEveryFailingReadOrMoveIsADamagedPackage(signedFile, 9);
}

TEST(IntegrityStartup, WithoutRecordTheHeadAloneIsReadAndTheRunIsAsBefore) {
  const std::vector<uint8_t> file = Package(package::Record::Without);
  {
    CountingMachine machine;
    sim::ScopedSimulation scope(machine);
    machine.AddFile(kOwnPath, Bytes(file));
    InstallJob job(kCommandLine);
    ASSERT_EQ(job.ReadPackage(), kGoOn);
    EXPECT_EQ(job.BlockCrcs(), nullptr);
    EXPECT_EQ(machine.CallCount(sim::Call::ReadFile), 5);  // DOS header and the head
  }
  const RunResult without = RunPackage(file);
  const RunResult with = RunPackage(Package());
  EXPECT_EQ(without.messages, Texts{kExtractFinished});
  EXPECT_EQ(with.messages, Texts{kExtractFinished});
  EXPECT_EQ(WithoutInstaller(without.after).DiffAgainst(WithoutInstaller(with.after)), "");
}

// A record whose block CRC list names another block's bytes: the head is
// whole, so the run starts, and the entry fails before it is written.
TEST(IntegrityRun, ABlockThatDoesNotMatchItsCrcFailsTheRunBeforeItIsWritten) {
  std::vector<uint8_t> file = Package();
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(file.data(), file.size(), &image), package::ImageStatus::Ok);
  ASSERT_TRUE(image.hasRecord);
  // The stored note's first byte: its CRC fails; the run shows the data
  // message, the closing failure, and leaves the machine as it was.
  file[static_cast<size_t>(image.blockOffsets[2])] ^= 0x01;
  const RunResult run = RunPackage(file);
  EXPECT_EQ(run.messages, (Texts{kDataFailed, kExtractFailed}));
  EXPECT_EQ(run.outcome, RunOutcome::kNotInstalled);
  EXPECT_EQ(run.after.DiffAgainst(run.before), "");
}

TEST(IntegrityRun, EveryChangedByteIsRefusedFailedOrInstallsTheExactBytes) {
  const std::vector<uint8_t> good = Package();
  package::PackageImage image;
  ASSERT_EQ(package::ReadPackageImage(good.data(), good.size(), &image), package::ImageStatus::Ok);
  ASSERT_TRUE(image.hasRecord);
  const RunResult goodRun = RunPackage(good);
  ASSERT_EQ(goodRun.messages, Texts{kExtractFinished});
  const sim::Snapshot installed = WithoutInstaller(goodRun.after);

  const size_t markAt = image.packageOffset + 1192;
  const size_t recordAt = static_cast<size_t>(image.record.recordOffset);
  const size_t trailerAt = good.size() - 4;
  enum Expect { kRefused, kFailedRun, kInstalled };
  int seen[3] = {0, 0, 0};
  for (size_t at = image.packageOffset; at < good.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at));
    Expect expect = kRefused;  // header, padding, count, table, trailer
    if (at >= markAt && at < markAt + 4) expect = kInstalled;  // the record's mark
    if (at >= image.firstBlockOffset && at < recordAt) expect = kFailedRun;
    if (at >= recordAt && at < trailerAt) expect = kInstalled;
    std::vector<uint8_t> file = good;
    // Different changes at different places: one bit, all bits, a new value.
    file[at] = static_cast<uint8_t>(at % 3 == 0 ? file[at] ^ 0x01
                                   : at % 3 == 1 ? file[at] ^ 0xFF
                                                 : file[at] + 0x35);
    const RunResult run = RunPackage(file);
    switch (expect) {
      case kRefused:
        EXPECT_EQ(run.messages, Texts{kDamagedPackage});
        EXPECT_EQ(run.dialogRuns, 0);
        EXPECT_EQ(run.after.DiffAgainst(run.before), "");
        break;
      case kFailedRun:
        ASSERT_GE(run.messages.size(), 2u);
        EXPECT_EQ(run.messages.front(), kDataFailed);
        EXPECT_EQ(run.messages.back(), kExtractFailed);
        EXPECT_EQ(run.outcome, RunOutcome::kNotInstalled);
        EXPECT_EQ(run.after.DiffAgainst(run.before), "");
        break;
      case kInstalled:
        EXPECT_EQ(run.messages, Texts{kExtractFinished});
        EXPECT_EQ(WithoutInstaller(run.after).DiffAgainst(installed), "");
        break;
    }
    ++seen[expect];
  }
  // Every byte of header (but the mark), count, table and trailer.
  EXPECT_EQ(seen[kRefused], 1244 - 4 + 4 + 4 * 276 + 4);
  EXPECT_GT(seen[kFailedRun], 10);
  EXPECT_EQ(seen[kInstalled], 4 + 4 * 4 + 32);
}

}  // namespace
