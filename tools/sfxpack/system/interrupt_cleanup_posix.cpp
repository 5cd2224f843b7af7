// POSIX side of interrupt_cleanup: SIGINT, SIGTERM and SIGHUP end the
// signing command, unlink the listed files and end the process by the same
// signal, so that a shell sees the interrupt as it was.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/system/interrupt_cleanup_slots.h"

namespace sfxpack {

namespace interrupt_detail {

bool ProcessRuns(unsigned long pid) {
  if (pid == 0 || pid > 0x7FFFFFFF) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace interrupt_detail

namespace {

// Only async-signal-safe calls here.
void OnInterrupt(int signal) {
  const intptr_t child = interrupt_detail::g_child.exchange(0);
  if (child > 0) {
    ::kill(static_cast<pid_t>(child), SIGKILL);
    ::waitpid(static_cast<pid_t>(child), nullptr, 0);
  }
  for (interrupt_detail::Slot& slot : interrupt_detail::g_slots)
    if (slot.state.load() == interrupt_detail::kListed) ::unlink(slot.name);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace sfxpack
