#include "ui/win32/install_dialog.h"

#include <new>

#include "engine/message_texts.h"
#include "ui/extract_handler.h"
#include "ui/layout.h"
#include "ui/win32/dialog_geometry.h"
#include "ui/win32/progress_dialog.h"

namespace {
enum : int { kTitleBox = 1006, kDescriptionBox = 1011, kIconId = 128 };
}

BEGIN_MESSAGE_MAP(InstallDialog, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_QUERYENDSESSION()
  ON_BN_DOUBLECLICKED(IDOK, OnDoubleClickedOk)
  ON_BN_DOUBLECLICKED(IDCANCEL, OnDoubleClickedCancel)
END_MESSAGE_MAP()

InstallDialog::InstallDialog(InstallJob* job, CWnd* parent)
    : CDialog(IDD, parent),
      m_hIcon(::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(kIconId))),
      m_pJob(job) {}

InstallDialog::~InstallDialog() = default;

void InstallDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, kTitleBox, m_strTitle);
  DDX_Text(pDX, kDescriptionBox, m_strDescription);
}

BOOL InstallDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  m_strTitle = m_pJob->GetTitle();
  m_strDescription = m_pJob->GetDescription();
  const int titleLines = CountTextLines(m_strTitle);
  const int descriptionLines = CountTextLines(m_strDescription);

  // The title, the description, the two buttons: the order of the rectangles.
  static const int kLaidOut[kLaidOutControls] = {kTitleBox, kDescriptionBox, IDOK, IDCANCEL};
  ui::MainDialogRects made;
  ReadDialogRects(*this, kLaidOut, &made.title);
  const ui::MainDialogRects out = ui::LayOutMainDialog(made, titleLines, descriptionLines);
  ApplyDialogRects(*this, kLaidOut, &out.title);
  return TRUE;
}

// The progress dialog's windows for the Extract handler.
class InstallDialog::ProgressWindows : public ExtractWindows {
 public:
  explicit ProgressWindows(InstallDialog& owner) : owner_(owner) {}

  ProgressView* OpenProgress() override {
    ProgressDialog*& dialog = owner_.m_pProgressDlg;
    dialog = new (std::nothrow) ProgressDialog(owner_.m_pJob->GetTitle(), &owner_);
    if (dialog != nullptr && !dialog->Create(ProgressDialog::IDD, &owner_)) {
      delete dialog;
      dialog = nullptr;
    }
    if (dialog == nullptr) return nullptr;
    dialog->CenterWindow(&owner_);
    dialog->ShowWindow(SW_SHOW);
    return dialog;
  }

  void HoldSessionEnd(bool hold) override {
    if (hold) {
      owner_.m_sessionHold.Begin(owner_.m_hWnd, kRunInProgress);
    } else {
      owner_.m_sessionHold.End();
    }
  }

  void CloseProgress() override {
    ProgressDialog*& dialog = owner_.m_pProgressDlg;
    if (dialog == nullptr) return;
    dialog->ShowWindow(SW_HIDE);
    dialog->DestroyWindow();
    delete dialog;
    dialog = nullptr;
  }

 private:
  InstallDialog& owner_;
};

void InstallDialog::BeginEnding() {
  m_bEnding = true;
  GetDlgItem(IDOK).EnableWindow(FALSE);
  GetDlgItem(IDCANCEL).EnableWindow(FALSE);
}

void InstallDialog::OnOK() {
  if (m_bEnding) return;
  // Neither a second run nor a cancel can start while the run goes on and
  // until the dialog has ended.
  BeginEnding();
  ProgressWindows windows(*this);
  if (RunExtractHandler(*m_pJob, windows) == IDOK) {
    CDialog::OnOK();
  } else {
    EndDialog(IDCANCEL);
  }
}

void InstallDialog::OnCancel() {
  if (m_bEnding) return;
  // The closing message runs a modal loop of its own while this dialog
  // stays enabled; "解凍" must not start a run after the user gave up.
  BeginEnding();
  EndDialog(RunCancelHandler());
}

void InstallDialog::OnSysCommand(UINT, LPARAM) { Default(); }

void InstallDialog::OnPaint() {
  if (!IsIconic()) {
    Default();
    return;
  }
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(&client);
  const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(m_hWnd, &paint);
}

HCURSOR InstallDialog::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

BOOL InstallDialog::OnQueryEndSession() { return m_sessionHold.Held() ? FALSE : TRUE; }

void InstallDialog::OnDoubleClickedOk() {}

void InstallDialog::OnDoubleClickedCancel() {}
