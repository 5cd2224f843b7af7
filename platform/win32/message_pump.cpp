#include "platform/win32/message_pump.h"

#include <windows.h>

#include "platform/answering_pause.h"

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

namespace {

struct RealSystem {
  uint32_t Now() { return ::GetTickCount(); }
  void Dispatch() { DispatchWaitingMessages(); }
  uint32_t Wait(uint32_t milliseconds, uint32_t mask) {
    return ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, mask);
  }
  void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }
};

}  // namespace

void SleepAnsweringMessages(uint32_t milliseconds) {
  RealSystem system;
  PauseAnsweringMessages(system, milliseconds);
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
