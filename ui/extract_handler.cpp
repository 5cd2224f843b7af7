#include "ui/extract_handler.h"

#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "platform/services.h"

namespace {
constexpr uint32_t kSettlePause = 100;  // lets the progress dialog paint before the run
}

int RunExtractHandler(InstallJob& job, ExtractWindows& windows) {
  ProgressView* progress = windows.OpenProgress();
  platform::Os().Sleep(kSettlePause);
  // The run holds the progress dialog only until it returns. A logoff or
  // shutdown meanwhile would leave it half done: it is refused until then.
  windows.HoldSessionEnd(true);
  const StepResult result = job.RunExtraction(progress);
  windows.HoldSessionEnd(false);

  if (progress != nullptr) windows.CloseProgress();

  if (result == kGoOn) {
    ShowMessage(kExtractFinished, platform::kMbOk);
    return platform::kIdOk;
  }
  ShowMessage(kExtractFailed, platform::kMbOk);
  return platform::kIdCancel;
}

int RunCancelHandler() {
  ShowMessage(kExtractCancelled, platform::kMbOk);
  return platform::kIdCancel;
}
