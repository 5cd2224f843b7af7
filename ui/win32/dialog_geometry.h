// Between the window kit's rectangles and the layout's: where a dialog's
// controls and the dialog itself are, and moving them there.
#pragma once

#include "platform/win32/windows_api.h"

#include "kit/win32/cwnd.h"
#include "ui/layout.h"

inline ui::Rect FromRECT(const RECT& r) {
  return ui::Rect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                  static_cast<int>(r.bottom)};
}

inline RECT ToRECT(const ui::Rect& r) {
  RECT out;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return out;
}

// The window rectangle of control `id`, in the dialog's client coordinates.
inline ui::Rect ChildRectInClient(const CWnd& dialog, int id) {
  RECT r;
  dialog.GetDlgItem(id).GetWindowRect(&r);
  dialog.ScreenToClient(&r);
  return FromRECT(r);
}

inline ui::Rect WindowRectOnScreen(const CWnd& window) {
  RECT r;
  window.GetWindowRect(&r);
  return FromRECT(r);
}

inline void MoveChild(CWnd& dialog, int id, const ui::Rect& r) {
  dialog.GetDlgItem(id).MoveWindow(ToRECT(r));
}
