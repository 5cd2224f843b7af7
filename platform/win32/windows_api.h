// <windows.h> as the stub's Win32 code includes it: with the wake masks
// that hold flags the first systems lack made unusable. mingw-w64's
// QS_ALLINPUT, QS_ALLEVENTS and QS_INPUT include QS_RAWINPUT (Windows XP on)
// whatever _WIN32_WINNT says, and Windows 95, 98, Me, NT 4.0 and 2000 refuse
// every wait whose mask holds it. A wait names platform::kAnswerWakeMask.
#pragma once

#include <windows.h>

#undef QS_ALLINPUT
#undef QS_ALLEVENTS
#undef QS_INPUT
#undef QS_RAWINPUT
#undef QS_TOUCH
#undef QS_POINTER
#pragma GCC poison QS_ALLINPUT QS_ALLEVENTS QS_INPUT QS_RAWINPUT QS_TOUCH QS_POINTER
