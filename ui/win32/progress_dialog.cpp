#include "ui/win32/progress_dialog.h"

#include <utility>

#include "kit/win32/cwinapp.h"
#include "ui/layout.h"
#include "ui/win32/dialog_geometry.h"

namespace {
enum : int { kBar = 1001, kTitleBox = 1006, kFileBox = 1012, kStatusLine = 1015 };
}

ProgressDialog::ProgressDialog(CString title, CWnd* parent)
    : CDialog(IDD, parent), m_strTitle(std::move(title)) {}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, kBar, m_progress);
  DDX_Text(pDX, kTitleBox, m_strTitle);
  DDX_Text(pDX, kFileBox, m_strFile);
}

BOOL ProgressDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  const int lines = CountTextLines(m_strTitle);
  // The title, the status line, the file box, the bar: the order of the rectangles.
  static const int kLaidOut[kLaidOutControls] = {kTitleBox, kStatusLine, kFileBox, kBar};
  ui::ProgressDialogRects made;
  ReadDialogRects(*this, kLaidOut, &made.title);
  const ui::ProgressDialogRects out = ui::LayOutProgressDialog(made, lines);
  ApplyDialogRects(*this, kLaidOut, &out.title);
  return TRUE;
}

void ProgressDialog::SetCurrentFile(unsigned count, const char* path) {
  m_scale = ui::ScaleForEntries(count);
  m_progress.SendMessage(PBM_SETRANGE, 0, static_cast<LPARAM>(m_scale.maximum << 16));
  m_strFile = path;
  UpdateData(FALSE);
  Invalidate(TRUE);
  UpdateWindow();
}

void ProgressDialog::SetProgressPos(int done) {
  Invalidate(TRUE);
  const uint32_t position = done >= 0 ? ui::ScaledPosition(static_cast<uint32_t>(done), m_scale) : 0;
  m_progress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0);
  UpdateWindow();
}

void ProgressDialog::AnswerMessages() { AfxPumpWaitingMessages(); }
