#include "platform/win32/message_pump.h"

#include <windows.h>

namespace platform {

namespace {
bool dispatching = false;
}

void DispatchWaitingMessages() {
  if (dispatching) return;
  dispatching = true;
  MSG message;
  // PeekMessageA also delivers the messages other threads send. The two
  // ranges leave a WM_QUIT in the queue, for the modal loop that owns it.
  while (::PeekMessageA(&message, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
         ::PeekMessageA(&message, nullptr, WM_QUIT + 1, 0xFFFFFFFFu, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  dispatching = false;
}

void SleepAnsweringMessages(uint32_t milliseconds) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    DispatchWaitingMessages();
    const DWORD elapsed = ::GetTickCount() - start;  // wraps correctly
    if (elapsed >= milliseconds) return;
    // Woken by any input, posted or sent message, or at the end of the time.
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

void WaitAnsweringMessages(void* object) {
  HANDLE handle = static_cast<HANDLE>(object);
  for (;;) {
    DispatchWaitingMessages();
    if (::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
      return;
    }
  }
}

}  // namespace platform
