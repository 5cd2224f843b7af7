// ProgressDialog: the modeless window over the main dialog during the run.
// It shows the package title, a fixed "please wait" line, the path of the
// file being written and a bar counting the entries. The extraction run
// reaches it through the job as a ProgressView.
#pragma once

#include "engine/progress_view.h"
#include "kit/cstring.h"
#include "kit/win32/cdialog.h"
#include "kit/win32/cprogressctrl.h"

class ProgressDialog : public CDialog, public ProgressView {
 public:
  enum { IDD = 130 };

  ProgressDialog(const char* title, CWnd* parent);
  ~ProgressDialog() override;

  // The bar's maximum becomes `count` (its low 16 bits) and the file box
  // shows `path`; the dialog repaints at once.
  void SetCurrentFile(unsigned count, const char* path) override;
  // The bar moves to `done`; the dialog repaints at once.
  void SetProgressPos(int done) override;

  CProgressCtrl m_progress;
  CString m_strTitle;
  CString m_strFile;

  DECLARE_MESSAGE_MAP(ProgressDialog)

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};
