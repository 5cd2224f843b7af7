// What the sweeps over whole runs share: the main dialog with the user
// pressing Extract, as the real handler runs it, and a journal record's
// bytes for planting a journal.
#pragma once

#include <string>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/journal_records.h"
#include "engine/message_texts.h"
#include "engine/progress_view.h"
#include "engine/show_message.h"

namespace sweep_run {

class NoProgress : public ProgressView {
 public:
  void SetCurrentFile(unsigned, const char*) override {}
  void SetProgressPos(int) override {}
};

class ExtractingDialog : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    NoProgress progress;
    if (job.RunExtraction(&progress) == kGoOn) {
      ShowMessage(kExtractFinished, platform::kMbOk);
      return platform::kIdOk;
    }
    ShowMessage(kExtractFailed, platform::kMbOk);
    return platform::kIdCancel;
  }
};

// The bytes of one journal record, as a run writes it.
template <class T>
std::string Bytes(const T& typed) {
  journal::Record record = journal::Encode(typed);
  return record.Finish().str();
}

}  // namespace sweep_run
