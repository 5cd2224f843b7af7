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

// What the packing may use at once on `cores` cores: what the best level
// takes with that many threads on one large entry (lwc::BestLevelMemory),
// and in that proportion beyond the eight threads one entry can use.
uint64_t PackingMemory(unsigned cores);

// The thread count for a build: the cores, fewer when the packing's memory
// at that count would exceed half of `physicalMemory` (0: unknown, all
// cores).
unsigned ChooseThreads(unsigned cores, uint64_t physicalMemory);

// The plan for `work` on `cores` cores. The entries packed at once are
// also limited by an estimate of their memory (the best level's working
// memory for what they hold of a window and a segment, the file when it is
// read whole) to PackingMemory(cores), and in a 32-bit address space the
// side-by-side ones to what fits it.
PackPlan PlanPacking(const std::vector<PackWork>& work, unsigned cores);

// Runs pack(entry, threads) for every entry of the plan and returns when
// all have ended. Once a call returns false no further entries are begun.
void RunPackPlan(const PackPlan& plan, const std::function<bool(size_t entry, unsigned threads)>& pack);

}  // namespace sfxpack
