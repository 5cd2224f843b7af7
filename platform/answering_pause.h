// The waits that keep the windows answering: the time passes in waits for
// input that dispatch whatever arrives. One loop of each kind for the real
// Windows (platform/win32/message_pump.cpp) and the simulated one, over a
// `System` that gives:
//   uint32_t Now()                       a millisecond clock (GetTickCount)
//   void Dispatch()                      every waiting message dispatched
//   uint32_t Wait(uint32_t count, const Handle* objects, uint32_t ms, uint32_t mask)
//                                        MsgWaitForMultipleObjects
//   uint32_t WaitPlain(Handle object, uint32_t ms)
//                                        WaitForSingleObject
//   void Sleep(uint32_t ms)              the plain Sleep
// Both loops wait with kAnswerWakeMask and nothing else: it is the one mask
// every system accepts.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace platform {

// The wake mask, written out rather than taken from a header whose
// QS_ALLINPUT changed meaning over the versions: QS_KEY, QS_MOUSEMOVE,
// QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER, QS_PAINT, QS_SENDMESSAGE and
// QS_HOTKEY, which every Win32 system knows. Later flags (QS_RAWINPUT 0x400
// from Windows XP, QS_TOUCH and QS_POINTER from Windows 8) are left out on
// every system: they report raw, touch and pointer input, which reach only
// a program that registers for them, and this one never does; systems
// before them refuse a mask that holds them. The stub's Win32 code cannot
// name the wider masks (platform/win32/windows_api.h), and
// scripts/check-imports.sh finds any wider one in its machine code.
constexpr uint32_t kAnswerWakeMask = 0x00FF;

// How long one plain sleep or plain wait lasts when the system refuses the
// wait, so that the windows still answer in between.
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
    if (system.Wait(0, nullptr, rest, kAnswerWakeMask) == kWaitFailed) {
      system.Sleep(rest < kRefusedWaitSlice ? rest : kRefusedWaitSlice);
    }
  }
}

// Waits until `object` (a thread or an event) is signalled, answering every message
// that arrives meanwhile. Where the system refuses the wait for input as
// well, it waits for the object alone in slices, answering in between.
template <typename System>
void WaitAnsweringMessages(System& system, Handle object) {
  for (;;) {
    system.Dispatch();
    const uint32_t woken = system.Wait(1, &object, kInfinite, kAnswerWakeMask);
    if (woken == kWaitObject0) return;
    if (woken != kWaitFailed) continue;  // input: answer it
    const uint32_t done = system.WaitPlain(object, kRefusedWaitSlice);
    if (done == kWaitObject0) return;
    // Neither wait is possible: sleep rather than spin.
    if (done == kWaitFailed) system.Sleep(kRefusedWaitSlice);
  }
}

}  // namespace platform
