#include "app/startup.h"

#include <new>

#include "engine/install_job.h"
#include "engine/show_message.h"
#include "platform/services.h"
#include "platform/version.h"

const char* const kVersionMessage = "Windows95/98およびWindowsNT4.0以降にのみ対応しています。";

namespace {
constexpr int kFalse = 0;
}

int RunInstaller(std::unique_ptr<InstallJob>& job, StartupHooks& hooks, RunOutcome* outcome) {
  RunOutcome ignored;
  RunOutcome& result = outcome != nullptr ? *outcome : ignored;
  result = RunOutcome::kStopped;

  // IsWin9x is asked only when IsNt4OrLater is false.
  if (!IsNt4OrLater() && !IsWin9x()) {
    ShowMessage(kVersionMessage, platform::kMbOk);
    return kFalse;
  }

  hooks.Enable3dLook();

  job.reset(new (std::nothrow) InstallJob(platform::Os().GetCommandLineA()));
  if (!job) {
    ShowMessage("メモリが足りません。他のアプリケーションを終了してから、もう一度行ってください。",
                platform::kMbOk);
    return kFalse;
  }

  if (job->ReadPackage() != kGoOn) return kFalse;
  if (job->ResolveTargetFolder() != kGoOn) return kFalse;
  if (job->CheckFreeSpace() != kGoOn) return kFalse;

  const int code = hooks.RunMainDialog(*job);
  if (code == platform::kIdOk) {
    // The job's files and its registry key are closed before the program starts.
    job->Close();
    job->LaunchProgram();
    result = RunOutcome::kInstalled;
  } else {
    job->Close();
    result = RunOutcome::kNotInstalled;
  }
  return kFalse;
}
