// The pause that keeps the windows answering: the time passes in waits for
// input that dispatch whatever arrives. One loop for the real Windows
// (platform/win32/message_pump.cpp) and the simulated one, over a `System`
// that gives:
//   uint32_t Now()                       a millisecond clock (GetTickCount)
//   void Dispatch()                      every waiting message dispatched
//   uint32_t Wait(uint32_t ms, uint32_t mask)
//                                        MsgWaitForMultipleObjects with no
//                                        handles: kWaitFailed when refused
//   void Sleep(uint32_t ms)              the plain Sleep
#pragma once

#include <cstdint>

namespace platform {

// The wake mask, written out rather than taken from a header whose
// QS_ALLINPUT changed meaning over the versions: QS_KEY, QS_MOUSEMOVE,
// QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER, QS_PAINT, QS_SENDMESSAGE and
// QS_HOTKEY, which every Win32 system knows. Later flags (QS_RAWINPUT 0x400
// from Windows XP, QS_TOUCH and QS_POINTER from Windows 8) are left out on
// every system: they report raw, touch and pointer input, which reach only
// a program that registers for them, and this one never does; systems
// before them refuse a mask that holds them.
constexpr uint32_t kAnswerWakeMask = 0x00FF;

constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// How long one plain sleep lasts when the system refuses the wait, so that
// the windows still answer between the sleeps.
constexpr uint32_t kRefusedWaitSlice = 50;

template <typename System>
void PauseAnsweringMessages(System& system, uint32_t milliseconds) {
  const uint32_t start = system.Now();
  for (;;) {
    system.Dispatch();
    const uint32_t elapsed = system.Now() - start;  // wraps correctly
    if (elapsed >= milliseconds) return;
    const uint32_t rest = milliseconds - elapsed;
    // Woken by any input, posted or sent message, or at the end of the time.
    // A refused wait returns at once: sleep instead of spinning.
    if (system.Wait(rest, kAnswerWakeMask) == kWaitFailed) {
      system.Sleep(rest < kRefusedWaitSlice ? rest : kRefusedWaitSlice);
    }
  }
}

}  // namespace platform
