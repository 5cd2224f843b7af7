#include "ui/win32/dialog_geometry.h"

void ReadDialogRects(const CWnd& dialog, const int (&ids)[kLaidOutControls], ui::Rect* rects) {
  for (int i = 0; i < kLaidOutControls; ++i) rects[i] = ChildRectInClient(dialog, ids[i]);
  rects[kLaidOutControls] = WindowRectOnScreen(dialog);
}

void ApplyDialogRects(CDialog& dialog, const int (&ids)[kLaidOutControls], const ui::Rect* rects) {
  for (int i = 0; i < kLaidOutControls; ++i) MoveChild(dialog, ids[i], rects[i]);
  dialog.MoveWindow(ToRECT(rects[kLaidOutControls]));
  dialog.UpdateData(FALSE);
  dialog.CenterWindow();
}
