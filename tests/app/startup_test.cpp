// The installer's whole run in start-up order on the simulated Windows:
// the version gate, package reading, target folder, free space, the main
// dialog (scripted), closing the job and the launch.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/show_message.h"
#include "support/installer_world.h"
#include "ui/extract_handler.h"

namespace {

using namespace app_test;

// The main dialog, scripted: the user presses "解凍" or "中止", and the
// dialog's handlers answer (the closing message, the end code); the
// progress dialog is left out.
class ScriptedDialog : public StartupHooks {
 public:
  enum Press { kExtract, kCancel };
  ScriptedDialog(Machine& machine, Press press) : machine_(machine), press_(press) {}

  void Enable3dLook() override {
    ++lookCalls;
    fileOpensBeforeLook = machine_.CallCount(sim::Call::CreateFile);
  }

  int RunMainDialog(InstallJob& job) override {
    ++dialogRuns;
    title = job.GetTitle();
    if (press_ == kCancel) return RunCancelHandler();
    NoWindows windows;
    return RunExtractHandler(job, windows);
  }

  int lookCalls = 0;
  int fileOpensBeforeLook = -1;
  int dialogRuns = 0;
  std::string title;

 private:
  Machine& machine_;
  Press press_;
};

TEST(StartupVersionGate, RefusedSystemsGetTheMessageAndNothingIsRead) {
  const struct {
    const char* name;
    platform::OsVersion version;
  } refused[] = {{"NT 3.51", sim::versions::Nt351}, {"Win32s", sim::versions::Win32s}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    World world(c.version);
    world.PutInstaller(GoodEntries());
    ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
    std::unique_ptr<InstallJob> job;
    EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kStopped);

    EXPECT_EQ(world.machine.MessageTexts(), Texts{kVersionMessage});
    EXPECT_EQ(world.machine.messages[0].type, platform::kMbOk);
    EXPECT_EQ(world.machine.messages[0].caption, kApplicationTitle);
    EXPECT_EQ(world.machine.messages[0].owner, nullptr);
    EXPECT_EQ(world.machine.CallCount(sim::Call::CreateFile), 0);
    EXPECT_EQ(world.machine.CallCount(sim::Call::RegOpenKeyEx), 0);
    EXPECT_EQ(dialog.lookCalls, 0);
    EXPECT_EQ(dialog.dialogRuns, 0);
    EXPECT_EQ(job, nullptr);
  }
}

TEST(StartupVersionGate, FailingVersionQueryIsRefused) {
  World world;
  world.PutInstaller(GoodEntries());
  world.machine.FailCall(sim::Call::GetVersionEx, 1, true);
  ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
  std::unique_ptr<InstallJob> job;
  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kStopped);
  EXPECT_EQ(world.machine.MessageTexts(), Texts{kVersionMessage});
  EXPECT_EQ(world.machine.CallCount(sim::Call::CreateFile), 0);
  EXPECT_EQ(dialog.dialogRuns, 0);
}

TEST(StartupVersionGate, SupportedSystemsRunOnToTheMainDialog) {
  const struct {
    const char* name;
    platform::OsVersion version;
  } supported[] = {
      {"Windows 95 (950)", sim::versions::Win95}, {"Windows 95 OSR2", sim::versions::Win95Osr2},
      {"Windows 98", sim::versions::Win98},       {"Windows Me", sim::versions::WinMe},
      {"NT 4.0", sim::versions::Nt40},            {"XP", sim::versions::WinXp},
      {"Windows 10", sim::versions::Win10},
  };
  for (const auto& c : supported) {
    SCOPED_TRACE(c.name);
    World world(c.version);
    world.PutInstaller(GoodEntries());
    ScriptedDialog dialog(world.machine, ScriptedDialog::kCancel);
    std::unique_ptr<InstallJob> job;
    EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kNotInstalled);

    EXPECT_EQ(dialog.lookCalls, 1);
    EXPECT_EQ(dialog.fileOpensBeforeLook, 0);  // the 3-D look comes before the package
    EXPECT_EQ(dialog.dialogRuns, 1);
    EXPECT_EQ(dialog.title, "追加データ");
    EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractCancelled});
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(std::string(job->OwnProgramPath()), kOwnPath);
  }
}

TEST(StartupPackage, DamagedPackageEndsAfterItsMessageWithoutRegistryAccess) {
  const std::vector<uint8_t> good =
      fixture::BuildPackage(fixture::MakeFakeStub(4096), HostTexts(), GoodEntries());
  ASSERT_FALSE(good.empty());
  const struct {
    const char* name;
    fixture::Damage damage;
  } cases[] = {
      {"offset 100", fixture::Damage::OffsetIs100},
      {"offset beyond the file", fixture::Damage::OffsetBeyondFile},
      {"offset at the file's length", fixture::Damage::OffsetAtFileLength},
      {"entry count 0", fixture::Damage::EntryCountZero},
      {"table past the end", fixture::Damage::TableRunsPastEnd},
      {"title without a terminator", fixture::Damage::TitleUnterminated},
      {"entry path without a terminator", fixture::Damage::EntryPathUnterminated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.PutInstaller(fixture::MakeDamaged(good, c.damage));
    ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
    std::unique_ptr<InstallJob> job;
    EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kStopped);

    EXPECT_EQ(world.machine.MessageTexts(), Texts{kDamagedPackage});
    EXPECT_EQ(world.machine.CallCount(sim::Call::RegOpenKeyEx), 0);
    EXPECT_EQ(world.machine.CallCount(sim::Call::WriteFile), 0);
    EXPECT_EQ(world.machine.CallCount(sim::Call::CreateDirectory), 0);
    EXPECT_EQ(dialog.dialogRuns, 0);
    EXPECT_TRUE(world.machine.launches.empty());
  }
}

TEST(StartupSteps, TargetFolderFailureEndsTheRunBeforeTheDialog) {
  World world(sim::versions::WinXp, /*hostRegistered=*/false);
  world.PutInstaller(GoodEntries());
  ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
  std::unique_ptr<InstallJob> job;
  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kStopped);

  EXPECT_EQ(world.machine.MessageTexts(), Texts{kRegistryError});
  EXPECT_EQ(dialog.dialogRuns, 0);
}

TEST(StartupSteps, TooLittleFreeSpaceEndsTheRunBeforeTheDialog) {
  World world;
  world.PutInstaller(GoodEntries());
  world.machine.SetFreeBytes('C', 100);
  ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
  std::unique_ptr<InstallJob> job;
  const sim::Snapshot before = world.machine.TakeSnapshot();

  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kStopped);

  EXPECT_EQ(world.machine.MessageTexts(), Texts{kNoFreeSpace});
  EXPECT_EQ(dialog.dialogRuns, 0);
  EXPECT_EQ(world.machine.TakeSnapshot().DiffAgainst(before), "");
}

TEST(StartupDialog, ExtractThatSucceedsClosesTheJobBeforeLaunching) {
  World world;
  world.PutInstaller(GoodEntries());
  ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
  std::unique_ptr<InstallJob> job;
  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kInstalled);

  EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractFinished});
  ASSERT_EQ(world.machine.launches.size(), 1u);
  EXPECT_EQ(world.machine.launches[0].application, "C:\\Host\\Run.exe");
  EXPECT_EQ(world.machine.launches[0].currentFolder, "C:\\Host\\");
  // Neither the package file, the output file nor the marker key was open
  // when the program started.
  EXPECT_EQ(world.machine.handlesAtLaunch, 0);
  EXPECT_EQ(world.machine.keysAtLaunch, 0);
  EXPECT_EQ(world.machine.FileData("C:\\Host\\Run.exe"), Bytes({'M', 'Z', 1, 2, 3}));
  EXPECT_EQ(world.machine.FileData("C:\\Host\\Data\\Map.dat"), std::string(300, 'm'));
  EXPECT_TRUE(world.machine.HasRegValue(kMarkerKey, "Pkg01"));
  // The job survives the run with what it created.
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->CreatedItems().GetCount(), 3);
  EXPECT_FALSE(job->PackageFile().IsOpen());
  job.reset();
  EXPECT_EQ(world.machine.OpenHandleCount(), 0);
}

TEST(StartupDialog, FailedExtractionClosesTheJobAndLaunchesNothing) {
  World world;
  world.PutInstaller(InstallerWithABadEntry());
  ScriptedDialog dialog(world.machine, ScriptedDialog::kExtract);
  std::unique_ptr<InstallJob> job;
  const sim::Snapshot before = world.machine.TakeSnapshot();
  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kNotInstalled);

  EXPECT_EQ(world.machine.MessageTexts(), (Texts{kDataFailed, kExtractFailed}));
  EXPECT_TRUE(world.machine.launches.empty());
  EXPECT_EQ(world.machine.CallCount(sim::Call::CreateProcess), 0);
  EXPECT_EQ(world.machine.OpenHandleCount(), 0);  // closed by the run's end, not by the destructor
  EXPECT_EQ(world.machine.OpenKeyCount(), 0);
  EXPECT_EQ(world.machine.TakeSnapshot().DiffAgainst(before), "");
}

TEST(StartupDialog, CancelWritesAndLaunchesNothing) {
  World world;
  world.PutInstaller(GoodEntries());
  ScriptedDialog dialog(world.machine, ScriptedDialog::kCancel);
  std::unique_ptr<InstallJob> job;
  const sim::Snapshot before = world.machine.TakeSnapshot();

  EXPECT_EQ(RunInstaller(job, dialog), RunOutcome::kNotInstalled);

  EXPECT_EQ(world.machine.MessageTexts(), Texts{kExtractCancelled});
  EXPECT_TRUE(world.machine.launches.empty());
  EXPECT_EQ(world.machine.OpenHandleCount(), 0);
  EXPECT_EQ(world.machine.OpenKeyCount(), 0);
  EXPECT_TRUE(world.machine.sleeps.empty());
  EXPECT_EQ(world.machine.TakeSnapshot().DiffAgainst(before), "");
}

}  // namespace
