// ProgressDialog: the modeless window over the main dialog during the run.
// It shows the package title, a fixed "please wait" line, the path of the
// file being written and a bar counting the entries. The extraction run
// reaches it through the job as a ProgressView.
#pragma once

#include "engine/progress_view.h"
#include "kit/cstring.h"
#include "kit/win32/cdialog.h"
#include "kit/win32/cprogressctrl.h"
#include "ui/progress_scale.h"

class ProgressDialog final : public CDialog, public ProgressView {
 public:
  enum { IDD = 130 };

  // The title is taken over as it is given (the job hands a fresh copy).
  ProgressDialog(CString title, CWnd* parent);
  ~ProgressDialog();

  // The bar's maximum becomes `count` (scaled into 16 bits beyond 65,535
  // entries) and the file box shows `path`; the dialog repaints at once.
  void SetCurrentFile(unsigned count, const char* path) override;
  // The bar moves to `done` (on the same scale); the dialog repaints at once.
  void SetProgressPos(int done) override;
  // Answers the messages waiting for this thread (both dialogs').
  void AnswerMessages() override;

  CProgressCtrl m_progress;
  CString m_strTitle;
  CString m_strFile;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Enter, Esc and closing do nothing: the dialog ends only with the run.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  ui::BarScale m_scale;  // of the bar's range; one entry a step until set
};
