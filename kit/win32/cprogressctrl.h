// CProgressCtrl: the common controls' progress bar (msctls_progress32).
// The class exists once InitCommonControls has run (the kit's start-up does it).
#pragma once

#include "platform/win32/windows_api.h"
#include <commctrl.h>

#include "kit/win32/cwnd.h"

// Its range and position are set with the control's own messages
// (PBM_SETRANGE, PBM_SETPOS) through SendMessage.
class CProgressCtrl : public CWnd {};
