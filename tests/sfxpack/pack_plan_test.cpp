// How the cores are shared among the entries: by bytes, every entry once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sfxpack/packing/pack_plan.h"

namespace sfxpack {
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

std::vector<PackWork> Entries(std::initializer_list<uint64_t> sizes, bool best = true) {
  std::vector<PackWork> w;
  for (uint64_t s : sizes) w.push_back({s, best});
  return w;
}

std::vector<PackWork> Repeat(size_t count, uint64_t size, bool best = true) {
  return std::vector<PackWork>(count, PackWork{size, best});
}

struct PlanCase {
  std::string name;
  std::vector<PackWork> work;
  unsigned cores;
  std::vector<size_t> large;  // expected, in order
  unsigned largeThreads;      // expected when `large` is not empty
  size_t smallWorkers;        // expected
};

TEST(PackPlan, SharesTheCoresByBytes) {
  std::vector<PackWork> bigAmongSmall = Repeat(9, kMiB);
  bigAmongSmall.insert(bigAmongSmall.begin() + 4, PackWork{50 * kMiB, true});
  const std::vector<PlanCase> cases = {
      // 9 MiB of 59 earn the small ones 2 of 16 cores.
      {"one large among nine small", bigAmongSmall, 16, {4}, 14, 2},
      {"equal entries, each over a core's share", Entries({kMiB, kMiB, kMiB}), 16, {0, 1, 2}, 16,
       0},
      {"largest first", Entries({2 * kMiB, 8 * kMiB, 4 * kMiB}), 8, {1, 2, 0}, 8, 0},
      {"many small entries", Repeat(100, 10000), 8, {}, 0, 8},
      {"fewer small entries than cores", Repeat(3, 10000), 8, {}, 0, 3},
      {"one core", Entries({50 * kMiB, kMiB}), 1, {}, 0, 1},
      {"stored entries share by bytes only", Entries({50 * kMiB, kMiB}, false), 8, {}, 0, 2},
      // Side by side, 100 MiB files at the best level take about 0.65 GiB
      // each (0.61 for the level, 24 MiB read at once); 64 cores may use
      // 8 times what eight threads take on one entry (1.62 GiB): 20 of
      // them, and one in a 32-bit address space.
      {"memory bounds the side-by-side entries", Repeat(64, 100 * kMiB), 64, {}, 0,
       sizeof(void*) >= 8 ? 20 : 1},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PackPlan plan = PlanPacking(c.work, c.cores);
    EXPECT_EQ(plan.large, c.large);
    if (!c.large.empty()) {
      EXPECT_EQ(plan.largeThreads, c.largeThreads);
    }
    EXPECT_EQ(plan.smallWorkers, c.smallWorkers);
    EXPECT_LE(plan.smallWorkers + (plan.large.empty() ? 0 : plan.largeThreads), c.cores);
    // Every entry once; the small ones largest first.
    std::vector<size_t> all = plan.large;
    all.insert(all.end(), plan.small.begin(), plan.small.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), c.work.size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
    for (size_t k = 1; k < plan.small.size(); ++k)
      EXPECT_GE(c.work[plan.small[k - 1]].bytes, c.work[plan.small[k]].bytes);
  }
}

// Half the physical memory bounds the threads: eight threads take about
// 1.62 GiB (two segments side by side), five 0.87 GiB, one 0.61 GiB.
TEST(PackPlan, ThreadsChosenSoThePackingTakesAtMostHalfThePhysicalMemory) {
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  struct Case {
    unsigned cores;
    uint64_t physical;
    unsigned threads;
  };
  for (const Case& c : {Case{8, 16 * kGiB, 8}, Case{8, 2 * kGiB, 5}, Case{8, kGiB, 1},
                        Case{15, 23 * kGiB, 15}, Case{8, 0, 8}}) {
    EXPECT_EQ(ChooseThreads(c.cores, c.physical), c.threads) << c.cores << " " << c.physical;
    if (c.physical != 0 && c.threads > 1) {
      EXPECT_LE(PackingMemory(c.threads), c.physical / 2);
    }
  }
}

TEST(PackPlan, RunPacksEveryEntryOnceWithItsThreads) {
  std::vector<PackWork> work = Repeat(30, 1000);
  work.push_back({40 * kMiB, true});
  const PackPlan plan = PlanPacking(work, 8);
  ASSERT_EQ(plan.large.size(), 1u);
  std::mutex lock;
  std::vector<int> packed(work.size(), 0);
  std::vector<unsigned> threads(work.size(), 0);
  RunPackPlan(plan, [&](size_t i, unsigned t) {
    std::lock_guard<std::mutex> hold(lock);
    ++packed[i];
    threads[i] = t;
    return true;
  });
  for (size_t i = 0; i < work.size(); ++i) {
    EXPECT_EQ(packed[i], 1) << i;
    EXPECT_EQ(threads[i], i == plan.large[0] ? plan.largeThreads : 1u) << i;
  }
}

TEST(PackPlan, NoEntryIsBegunAfterAFailure) {
  const PackPlan plan = PlanPacking(Repeat(20, 1000), 1);
  ASSERT_EQ(plan.smallWorkers, 1u);
  std::vector<size_t> begun;
  RunPackPlan(plan, [&](size_t i, unsigned) {
    begun.push_back(i);
    return begun.size() < 5;
  });
  EXPECT_EQ(begun.size(), 5u);
}

}  // namespace
}  // namespace sfxpack
