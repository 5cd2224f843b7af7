// CProgressCtrl: the common controls' progress bar (msctls_progress32).
// The class exists once InitCommonControls has run (the kit's start-up does it).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "kit/win32/cwnd.h"

class CProgressCtrl : public CWnd {
 public:
  // Range in the 16-bit halves of PBM_SETRANGE's lParam.
  void SetRange(short lower, short upper) {
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
  }
  int SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, position, 0)); }
};
