// How sfxpack shares the cores among the entries it packs: by their bytes,
// not by their number. An entry that holds more than one core's share of
// all the bytes is packed with many threads, one such entry after another;
// the others are packed side by side, one thread each, on the cores that
// their share of the bytes earns them (the larger ones first). Both groups
// run at the same time. The blocks do not depend on the threads, so the
// installer is the same for any plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sfxpack {

struct PackWork {
  uint64_t bytes = 0;  // the file's size
  bool best = false;   // packed at the best level (else stored or fast)
};

struct PackPlan {
  std::vector<size_t> large;  // one after another, largeThreads threads each
  unsigned largeThreads = 1;
  std::vector<size_t> small;  // side by side on smallWorkers threads, one each
  size_t smallWorkers = 0;
};

// The plan for `work` on `cores` cores. The side-by-side entries are also
// limited by an estimate of their memory (the best level's window, the
// file itself) to a budget fitting the address space.
PackPlan PlanPacking(const std::vector<PackWork>& work, unsigned cores);

// Runs pack(entry, threads) for every entry of the plan and returns when
// all have ended. Once a call returns false no further entries are begun.
void RunPackPlan(const PackPlan& plan, const std::function<bool(size_t entry, unsigned threads)>& pack);

}  // namespace sfxpack
