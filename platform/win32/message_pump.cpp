#include "platform/win32/message_pump.h"

#include "platform/win32/windows_api.h"

#include "platform/answering_pause.h"
#include "platform/services.h"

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

// The waits go through the services in force, so that a test build's
// services see each of them as they see every other call.
struct RealSystem {
  uint32_t Now() { return Os().GetTickCount(); }
  void Dispatch() { DispatchWaitingMessages(); }
  uint32_t Wait(uint32_t count, const Handle* objects, uint32_t milliseconds, uint32_t mask) {
    return Os().MsgWaitForMultipleObjects(count, objects, milliseconds, mask);
  }
  uint32_t WaitPlain(Handle object, uint32_t milliseconds) {
    return Os().WaitForSingleObject(object, milliseconds);
  }
  void Sleep(uint32_t milliseconds) { Os().PlainSleep(milliseconds); }
};

}  // namespace

void SleepAnsweringMessages(uint32_t milliseconds) {
  RealSystem system;
  PauseAnsweringMessages(system, milliseconds);
}

void WaitAnsweringMessages(void* object) {
  RealSystem system;
  platform::WaitAnsweringMessages(system, object);
}

}  // namespace platform
