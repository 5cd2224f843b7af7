// What the main dialog's two buttons do, apart from the windows: "解凍" runs
// the extraction with the progress dialog lent to the run and shows the
// closing message; "中止" shows the cancel message. The dialog ends with
// the code these give. The windows come in through ExtractWindows.
#pragma once

#include "engine/install_job.h"
#include "engine/progress_view.h"

class ExtractWindows {
 public:
  // Creates, centres and shows the progress dialog; null when it cannot be
  // made (the run then goes on without progress reports).
  virtual ProgressView* OpenProgress() = 0;
  // Hides, destroys and deletes the progress dialog OpenProgress made.
  virtual void CloseProgress() = 0;
  // From true to false the windows refuse to let the session end
  // (session_end_hold.h): the run is changing the disk.
  virtual void HoldSessionEnd(bool hold) = 0;

 protected:
  // Never deleted through the interface: no virtual destructor.
  ~ExtractWindows() = default;
};

// The Extract handler: the progress dialog, a 100 ms pause, the run (with
// the session end refused while it goes on), the progress dialog gone again, then "解凍を終了しました。" and IDOK (1) after a
// successful run, or "解凍に失敗しました。" and IDCANCEL (2) after a failed one.
int RunExtractHandler(InstallJob& job, ExtractWindows& windows);

// The Cancel handler: "解凍を中止しました。" and IDCANCEL.
int RunCancelHandler();
