#include "ui/win32/dialog_geometry.h"

#include <cstring>

void ReadDialogRects(const CWnd& dialog, const int (&ids)[kLaidOutControls], ui::Rect* rects) {
  static_assert(sizeof(RECT) == sizeof(ui::Rect), "a RECT and a layout rectangle match");
  // The controls in client coordinates, then, last, the window on the screen.
  RECT r;
  for (int i = 0; i <= kLaidOutControls; ++i) {
    if (i < kLaidOutControls) {
      dialog.GetDlgItem(ids[i]).GetWindowRect(&r);
      dialog.ScreenToClient(&r);
    } else {
      dialog.GetWindowRect(&r);
    }
    std::memcpy(&rects[i], &r, sizeof r);
  }
}

void ApplyDialogRects(CDialog& dialog, const int (&ids)[kLaidOutControls], const ui::Rect* rects) {
  // The controls, then, last, the window itself.
  for (int i = 0; i <= kLaidOutControls; ++i) {
    RECT r;
    std::memcpy(&r, &rects[i], sizeof r);
    CWnd window(i < kLaidOutControls ? dialog.GetDlgItem(ids[i]).m_hWnd : dialog.m_hWnd);
    window.MoveWindow(r);
  }
  dialog.UpdateData(FALSE);
  dialog.CenterWindow();
}
