#include "app/startup.h"

#include <new>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "platform/services.h"
#include "platform/version.h"

RunOutcome RunInstaller(std::unique_ptr<InstallJob>& job, StartupHooks& hooks) {
  // IsWin9x is asked only when IsNt4OrLater is false.
  if (!IsNt4OrLater() && !IsWin9x()) {
    ShowMessage(kVersionMessage, platform::kMbOk);
    return RunOutcome::kStopped;
  }

  hooks.Enable3dLook();

  job.reset(new (std::nothrow) InstallJob(platform::Os().GetCommandLineA()));
  if (!job) {
    ShowMessage(kOutOfMemory, platform::kMbOk);
    return RunOutcome::kStopped;
  }

  if (job->ReadPackage() != kGoOn) return RunOutcome::kStopped;
  if (job->ResolveTargetFolder() != kGoOn) return RunOutcome::kStopped;
  if (job->CheckFreeSpace() != kGoOn) return RunOutcome::kStopped;

  const int code = hooks.RunMainDialog(*job);
  // The job's files and its registry key are closed before the program starts.
  job->Close();
  if (code != platform::kIdOk) return RunOutcome::kNotInstalled;
  job->LaunchProgram();
  return RunOutcome::kInstalled;
}
