// InstallDialog: the main dialog. It shows the package's title and
// description in boxes cut to their lines; "解凍" (IDOK) runs the extraction
// with the progress dialog on screen and ends the dialog with IDOK after a
// successful run, IDCANCEL after a failed one; "中止" (IDCANCEL) gives up.
#pragma once

#include "engine/install_job.h"
#include "kit/cstring.h"
#include "kit/win32/cdialog.h"
#include "ui/session_end_hold.h"

class ProgressDialog;

class InstallDialog : public CDialog {
 public:
  enum { IDD = 102 };

  InstallDialog(InstallJob* job, CWnd* parent);
  ~InstallDialog();

  CString m_strTitle;
  CString m_strDescription;
  HICON m_hIcon;
  InstallJob* m_pJob;
  ProgressDialog* m_pProgressDlg = nullptr;

  DECLARE_MESSAGE_MAP(InstallDialog)

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // The Extract handler.
  void OnOK() override;
  // The Cancel handler.
  void OnCancel() override;

  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDoubleClickedOk();
  void OnDoubleClickedCancel();
  // FALSE while the run changes the disk: the session must not end then.
  BOOL OnQueryEndSession();

 private:
  class ProgressWindows;

  // Disables both buttons and marks the dialog as ending.
  void BeginEnding();

  // Set from the moment "解凍" or "中止" is pressed until the dialog ends: a
  // second press, the other button, Enter or Esc that arrives meanwhile (in
  // the modal loop of a message box, which has no owner and so leaves this
  // dialog enabled) is ignored.
  bool m_bEnding = false;
  // Stands while the run changes the disk (the Extract handler's run).
  SessionEndHold m_sessionHold;
};
