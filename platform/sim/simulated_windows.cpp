// The machine as a whole: its making, and the version, command line and
// own file it reports. Each concern has its file beside this one (sim_files, sim_volumes,
// sim_registry, sim_shell_and_user, sim_heap_and_processes, sim_snapshot).
#include "platform/sim/simulated_windows.h"

#include <cstdlib>
#include <cstring>

#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

// ---------------------------------------------------------------------------
// Set-up and inspection

SimulatedWindows::SimulatedWindows() : impl_(new Impl) { AddDrive('C', uint64_t(1) << 30); }

SimulatedWindows::~SimulatedWindows() {
  for (auto& a : allocations_) std::free(a.first);
}

// ---------------------------------------------------------------------------
// Version and command line

bool SimulatedWindows::GetVersionExA(OsVersion* out) {
  if (out == nullptr) return false;
  *out = version_;
  return true;
}

const char* SimulatedWindows::GetCommandLineA() { return commandLine_.c_str(); }

// As Windows XP and later: a path that does not fit is cut to the capacity,
// without its terminator.
uint32_t SimulatedWindows::GetModuleFileNameA(char* buffer, uint32_t capacity) {
  if (modulePath_.empty() || capacity == 0) return 0;
  if (modulePath_.size() >= capacity) {
    std::memcpy(buffer, modulePath_.data(), capacity);
    return capacity;
  }
  std::memcpy(buffer, modulePath_.c_str(), modulePath_.size() + 1);
  return static_cast<uint32_t>(modulePath_.size());
}

}  // namespace sim
