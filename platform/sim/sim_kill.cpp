// The kill: the program ended from outside at one of its calls, with or
// without the bytes the disk had not yet been given.
#include <cstdlib>
#include <iterator>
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
  Impl& impl = *m.impl_;
  if (m.loseUnflushed_) {
    // The entries' changes no flush of their folder covered, newest first.
    for (auto c = impl.entryChanges.rbegin(); c != impl.entryChanges.rend(); ++c) {
      Impl::Node* now = impl.Find(c->key);
      if (c->attributesOnly) {
        if (now != nullptr) now->attributes = c->before.attributes;
        continue;
      }
      if (now != nullptr) {
        // What it held goes with its name, and so does all it contained.
        for (const std::string& k : impl.Descendants(c->key)) {
          impl.volumes[impl.nodes[k].volume].freeBytes += impl.nodes[k].data.size();
          impl.nodes.erase(k);
        }
        impl.volumes[now->volume].freeBytes += now->data.size();
        impl.nodes.erase(c->key);
      }
      // An entry comes back only into a folder that is still there: one
      // whose own removal reached the disk took its entries with it.
      if (c->existed && impl.IsFolderKey(c->before.parent)) {
        impl.volumes[c->before.volume].freeBytes -= c->before.data.size();
        impl.nodes[c->key] = c->before;
      }
    }
    for (auto& root : impl.regDurable) {
      for (auto k = impl.regKeys.begin(); k != impl.regKeys.end();) {
        k = Impl::RegRootOf(k->first) == root.first ? impl.regKeys.erase(k) : std::next(k);
      }
      impl.regKeys.insert(root.second.begin(), root.second.end());
    }
  }
  impl.entryChanges.clear();
  impl.regDurable.clear();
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

void SimulatedWindows::LoseUnflushedNames(bool lose) {
  impl_->trackNames = lose;
  impl_->entryChanges.clear();
}

void SimulatedWindows::LoseUnflushedRegistry(bool lose) {
  impl_->trackRegistry = lose;
  impl_->regDurable.clear();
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
