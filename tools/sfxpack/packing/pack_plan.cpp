#include "tools/sfxpack/packing/pack_plan.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "lwc/encoder/lwc_encoder.h"
#include "lwc/encoder/lwc_threads.h"

namespace sfxpack {

namespace {

constexpr uint64_t kWindowAndSegment = lwc::kBestWindow + lwc::kBestSegment;

// What packing one entry on `threads` threads holds at once: at the best
// level, the level's working memory for the part of a window and a
// segment the file fills, and the file and its block when it is read whole
// (up to one segment); at the fast level the file, its items and its
// block; a stored entry only passes through a small buffer.
uint64_t MemoryOf(const PackWork& w, unsigned threads) {
  if (!w.best) return 3 * w.bytes + (uint64_t(1) << 20);
  const uint64_t held = std::min<uint64_t>(w.bytes, kWindowAndSegment);
  const uint64_t level = lwc::BestLevelMemory(threads) * std::max<uint64_t>(held, kWindowAndSegment / 64) /
                         kWindowAndSegment;
  return level + 3 * std::min<uint64_t>(w.bytes, lwc::kBestSegment);
}

// In a 32-bit address space the side-by-side entries share what is left
// of it beside the program.
constexpr uint64_t kAddressSpaceBudget = uint64_t(768) << 20;

}  // namespace

uint64_t PackingMemory(unsigned cores) {
  cores = std::max(1u, cores);
  const uint64_t one = lwc::BestLevelMemory(std::min(cores, 8u));
  return cores <= 8 ? one : one * cores / 8;
}

unsigned ChooseThreads(unsigned cores, uint64_t physicalMemory) {
  cores = std::max(1u, cores);
  if (physicalMemory == 0) return cores;
  while (cores > 1 && PackingMemory(cores) > physicalMemory / 2) --cores;
  return cores;
}

PackPlan PlanPacking(const std::vector<PackWork>& work, unsigned cores) {
  PackPlan plan;
  cores = std::max(1u, cores);
  const uint64_t total = std::accumulate(work.begin(), work.end(), uint64_t(0),
                                         [](uint64_t sum, const PackWork& w) { return sum + w.bytes; });
  // Largest first, ties in the manifest's order.
  std::vector<size_t> order(work.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return work[a].bytes > work[b].bytes; });
  uint64_t smallBytes = 0;
  for (size_t i : order) {
    // More than one core's share, and large enough for the best level to
    // spread over threads.
    if (cores > 1 && work[i].best && work[i].bytes * cores > total &&
        work[i].bytes >= (uint64_t(1) << 17)) {
      plan.large.push_back(i);
    } else {
      plan.small.push_back(i);
      smallBytes += work[i].bytes;
    }
  }
  if (plan.small.empty()) {
    plan.largeThreads = cores;
    return plan;
  }
  // The small entries' cores by their share of the bytes, at least one
  // (all of them when there is no large entry), no more than they can use.
  size_t workers = plan.large.empty()
                       ? cores
                       : static_cast<size_t>((smallBytes * cores + total / 2) / std::max<uint64_t>(total, 1));
  workers = std::max<size_t>(1, std::min<size_t>(workers, plan.small.size()));
  if (!plan.large.empty()) workers = std::min<size_t>(workers, cores - 1);
  // The largest small entries side by side within the memory budget, less
  // what the large entry packed meanwhile takes; then the large entry's
  // threads as many as the rest allows.
  const uint64_t budget = PackingMemory(cores);
  uint64_t smallBudget = budget;
  if (!plan.large.empty()) smallBudget -= std::min(budget / 2, MemoryOf(work[plan.large[0]], cores));
  if (sizeof(void*) < 8) smallBudget = std::min(smallBudget, kAddressSpaceBudget);
  uint64_t used = 0;
  size_t fit = 0;
  while (fit < workers && (fit == 0 || used + MemoryOf(work[plan.small[fit]], 1) <= smallBudget))
    used += MemoryOf(work[plan.small[fit++]], 1);
  plan.smallWorkers = std::max<size_t>(1, fit);
  if (plan.large.empty()) return plan;
  unsigned threads = static_cast<unsigned>(cores - plan.smallWorkers);
  while (threads > 1 && used + MemoryOf(work[plan.large[0]], threads) > budget) --threads;
  plan.largeThreads = threads;
  return plan;
}

void RunPackPlan(const PackPlan& plan, const std::function<bool(size_t, unsigned)>& pack) {
  std::atomic<size_t> nextSmall{0};
  std::atomic<bool> stopped{false};
  auto packSmall = [&] {
    for (size_t k = nextSmall++; k < plan.small.size() && !stopped; k = nextSmall++)
      if (!pack(plan.small[k], 1)) stopped = true;
  };
  // Thread 0 packs the large entries and then joins the others.
  const size_t threads = plan.smallWorkers + (plan.large.empty() ? 0 : 1);
  lwc::RunSideBySide(std::max<size_t>(1, threads), [&](size_t t) {
    if (t == 0 && !plan.large.empty()) {
      for (size_t i : plan.large) {
        if (stopped) break;
        if (!pack(i, plan.largeThreads)) stopped = true;
      }
    }
    packSmall();
  });
}

}  // namespace sfxpack
