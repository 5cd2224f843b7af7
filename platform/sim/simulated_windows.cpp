// The machine as a whole: its making, and the version and command line it
// reports. Each concern has its file beside this one (sim_files, sim_volumes,
// sim_registry, sim_shell_and_user, sim_heap_and_processes, sim_snapshot).
#include "platform/sim/simulated_windows.h"

#include <cstdlib>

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

}  // namespace sim
