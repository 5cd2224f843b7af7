// What the sweeps over whole runs share: the main dialog with the user
// pressing Extract, as the real handler runs it, a machine whose user
// answers every question alike, and a journal record's bytes for planting a
// journal.
#pragma once

#include <string>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/journal_records.h"
#include "engine/message_texts.h"
#include "engine/progress_view.h"
#include "engine/show_message.h"
#include "platform/sim/simulated_windows.h"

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

// A simulated Windows whose user answers every question (the reinstall
// question) with `answer`.
class AnsweringMachine : public sim::SimulatedWindows {
 public:
  explicit AnsweringMachine(int firstAnswer = platform::kIdNo) : answer(firstAnswer) {}
  int MessageBoxA(platform::Window owner, const char* text, const char* caption,
                  uint32_t type) override {
    if (type == platform::kMbYesNo) messageAnswers.assign(1, answer);
    return SimulatedWindows::MessageBoxA(owner, text, caption, type);
  }
  int answer;
};

// The bytes of one journal record, as a run writes it.
template <class T>
std::string Bytes(const T& typed) {
  journal::Record record = journal::Encode(typed);
  return record.Finish().str();
}

}  // namespace sweep_run
