// The kill: the program ended from outside at one of its calls, with or
// without the bytes the disk had not yet been given.
#include <cstdlib>
#include <utility>

#include "platform/sim/sim_machine_state.h"
#include "platform/sim/simulated_windows.h"

namespace sim {

void SimulatedWindows::KillAtCall(int nth, bool loseUnflushed) {
  loseUnflushed_ = loseUnflushed;
  program_.OnFire(&SimulatedWindows::OnKill, this);
  program_.FailCall(Call::Any, nth, true);
}

void SimulatedWindows::OnKill(void* machine) {
  SimulatedWindows& m = *static_cast<SimulatedWindows*>(machine);
  if (m.killed_) return;
  m.killed_ = true;
  for (auto& entry : m.impl_->nodes) {
    Impl::Node& n = entry.second;
    if (!n.dirty) continue;
    if (m.loseUnflushed_) {
      Impl::Volume& volume = m.impl_->volumes[n.volume];
      volume.freeBytes += n.data.size();
      volume.freeBytes -= n.durable.size();
      std::swap(n.data, n.durable);
    }
    n.dirty = false;
    n.durable.clear();
  }
}

void SimulatedWindows::EndKilledProcess() {
  program_.OnFire(nullptr, nullptr);
  program_.ClearFaults();
  killed_ = false;
  impl_->handles.clear();
  impl_->regHandles.clear();
  for (auto& a : allocations_) std::free(a.first);
  allocations_.clear();
  heapBytes_ = 0;
}

}  // namespace sim
