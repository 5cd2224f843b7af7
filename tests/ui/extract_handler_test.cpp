// The main dialog's Extract and Cancel handlers on the simulated Windows:
// the progress dialog around the run, the pauses, the closing messages and
// the end codes.
#include "ui/extract_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "support/installer_world.h"

namespace {

using namespace app_test;

// A progress dialog that writes down what it is told.
class RecordingProgress : public ProgressView {
 public:
  void SetCurrentFile(unsigned count, const char* path) override {
    calls.push_back("file " + std::to_string(count) + " " + path);
  }
  void SetProgressPos(int done) override { calls.push_back("pos " + std::to_string(done)); }
  std::vector<std::string> calls;
};

// The progress dialog's windows, recording when they open and close.
class RecordingWindows : public ExtractWindows {
 public:
  RecordingWindows(sim::SimulatedWindows& machine, bool canOpen)
      : machine_(machine), canOpen_(canOpen) {}

  ProgressView* OpenProgress() override {
    ++opens;
    sleepsAtOpen = static_cast<int>(machine_.sleeps.size());
    return canOpen_ ? &progress : nullptr;
  }
  void CloseProgress() override {
    ++closes;
    messagesAtClose = static_cast<int>(machine_.messages.size());
  }

  RecordingProgress progress;
  int opens = 0;
  int closes = 0;
  int sleepsAtOpen = -1;
  int messagesAtClose = -1;

 private:
  sim::SimulatedWindows& machine_;
  bool canOpen_;
};

// The job as the start-up leaves it when the main dialog opens.
std::unique_ptr<InstallJob> ReadyJob(sim::SimulatedWindows& machine) {
  auto job = std::make_unique<InstallJob>(machine.GetCommandLineA());
  EXPECT_EQ(job->ReadPackage(), kGoOn);
  EXPECT_EQ(job->ResolveTargetFolder(), kGoOn);
  EXPECT_EQ(job->CheckFreeSpace(), kGoOn);
  return job;
}

TEST(ExtractHandler, SuccessfulRunReportsProgressAndEndsWithOk) {
  World world;
  world.PutInstaller(GoodEntries());
  auto job = ReadyJob(world.machine);
  RecordingWindows windows(world.machine, true);

  EXPECT_EQ(RunExtractHandler(*job, windows), platform::kIdOk);

  EXPECT_EQ(windows.opens, 1);
  EXPECT_EQ(windows.closes, 1);
  // The progress dialog opens before the 100 ms pause and is gone before
  // the closing message.
  EXPECT_EQ(windows.sleepsAtOpen, 0);
  EXPECT_EQ(world.machine.sleeps, (std::vector<uint32_t>{100, 1000, 1000}));
  EXPECT_EQ(windows.messagesAtClose, 0);
  EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractFinished});
  EXPECT_EQ(world.machine.messages[0].type, platform::kMbOk);
  EXPECT_EQ(windows.progress.calls,
            (std::vector<std::string>{"file 2 C:\\Host\\Run.exe", "pos 1",
                                      "file 2 C:\\Host\\Data\\Map.dat", "pos 2"}));
  EXPECT_EQ(world.machine.FileData("C:\\Host\\Data\\Map.dat"), std::string(300, 'm'));
  // The job does not keep the progress dialog after the run: a later run
  // without one reports nothing to it.
  const size_t reports = windows.progress.calls.size();
  job->RunExtraction(nullptr);
  EXPECT_EQ(windows.progress.calls.size(), reports);
}

TEST(ExtractHandler, FailedRunEndsWithCancelAfterTheRunsOwnMessage) {
  World world;
  world.PutInstaller(InstallerWithABadEntry());
  auto job = ReadyJob(world.machine);
  const sim::Snapshot before = world.machine.TakeSnapshot();
  RecordingWindows windows(world.machine, true);

  EXPECT_EQ(RunExtractHandler(*job, windows), platform::kIdCancel);

  EXPECT_EQ(world.machine.MessageTexts(), (Texts{kDataFailed, kExtractFailed}));
  // Closed after the run's own message, before the closing one.
  EXPECT_EQ(windows.messagesAtClose, 1);
  EXPECT_EQ(windows.progress.calls.back(), "pos 3");  // the failed entry counts too
  const size_t reports = windows.progress.calls.size();
  job->Close();
  EXPECT_EQ(windows.progress.calls.size(), reports);
  EXPECT_EQ(world.machine.TakeSnapshot().DiffAgainst(before), "");
}

TEST(ExtractHandler, RunGoesOnWithoutAProgressDialog) {
  World world;
  world.PutInstaller(GoodEntries());
  auto job = ReadyJob(world.machine);
  RecordingWindows windows(world.machine, false);

  EXPECT_EQ(RunExtractHandler(*job, windows), platform::kIdOk);

  EXPECT_EQ(windows.opens, 1);
  EXPECT_EQ(windows.closes, 0);
  EXPECT_TRUE(windows.progress.calls.empty());
  EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractFinished});
  EXPECT_EQ(world.machine.FileData("C:\\Host\\Run.exe"), Bytes({'M', 'Z', 1, 2, 3}));
  EXPECT_EQ(world.machine.sleeps, (std::vector<uint32_t>{100, 1000, 1000}));
}

TEST(CancelHandler, ShowsOnlyTheCancelMessageAndWritesNothing) {
  World world;
  world.PutInstaller(GoodEntries());
  auto job = ReadyJob(world.machine);
  const sim::Snapshot before = world.machine.TakeSnapshot();

  EXPECT_EQ(RunCancelHandler(), platform::kIdCancel);

  EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractCancelled});
  EXPECT_EQ(world.machine.messages[0].type, platform::kMbOk);
  EXPECT_TRUE(world.machine.sleeps.empty());
  job->Close();
  EXPECT_EQ(world.machine.TakeSnapshot().DiffAgainst(before), "");
}

}  // namespace
