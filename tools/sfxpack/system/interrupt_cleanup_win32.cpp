// Windows side of interrupt_cleanup: a console control handler (Ctrl-C,
// Ctrl-Break, the console closed, logoff, shutdown) ends the signing
// command, deletes the listed files and hands the event on, so that the
// process ends as it would have. The temporary file is opened with
// FILE_SHARE_DELETE, so the delete succeeds while it is still open and the
// name goes when the process closes its handle.
#include <windows.h>

#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/system/interrupt_cleanup_slots.h"

namespace sfxpack {

namespace interrupt_detail {

bool ProcessRuns(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

}  // namespace interrupt_detail

namespace {

BOOL WINAPI OnControl(DWORD) {
  const intptr_t child = interrupt_detail::g_child.exchange(0);
  if (child != 0) {
    TerminateProcess(reinterpret_cast<HANDLE>(child), ERROR_CANCELLED);
    WaitForSingleObject(reinterpret_cast<HANDLE>(child), 5000);
  }
  for (interrupt_detail::Slot& slot : interrupt_detail::g_slots)
    if (slot.state.load() == interrupt_detail::kListed) DeleteFileW(slot.name);
  return FALSE;  // the next handler, in the end the system's, ends the process
}

}  // namespace

void RemoveTemporariesOnInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

}  // namespace sfxpack
