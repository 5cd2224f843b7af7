// Answering window messages while the one thread is busy with the run: the
// extraction runs inside the main dialog's Extract handler, and without
// these the dialogs would answer nothing (no painting, no WM_NULL of a
// hung-window check) until it has ended.
#pragma once

#include <cstdint>

namespace platform {

// Dispatches every message waiting for this thread, sent ones included, and
// returns when none is left. A WM_QUIT stays in the queue for the modal loop
// that owns it. Calls made while a dispatch of this function is still running
// (from a handler it called) return at once.
void DispatchWaitingMessages();

// Waits `milliseconds` (as Sleep does) while answering every message that
// arrives meanwhile.
void SleepAnsweringMessages(uint32_t milliseconds);

// Waits until `object` (a HANDLE: a thread or an event) is signalled, answering every
// message that arrives meanwhile.
void WaitAnsweringMessages(void* object);

}  // namespace platform
