// The encoder's side-by-side runner: every work runs once, and a work's
// exception reaches the caller only after the others have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "lwc/encoder/lwc_threads.h"

namespace {

TEST(SideBySide, RunsEveryWorkOnce) {
  for (size_t count : {0u, 1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(count);
    lwc::RunSideBySide(count, [&](size_t k) { ++runs[k]; });
    for (size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << count << " works, #" << k;
  }
}

TEST(SideBySide, AWorksExceptionReachesTheCallerAfterTheOthersEnd) {
  for (size_t failing : {0u, 3u}) {
    std::atomic<int> finished{0};
    EXPECT_THROW(lwc::RunSideBySide(5,
                                    [&](size_t k) {
                                      if (k == failing) throw std::runtime_error("no memory");
                                      ++finished;
                                    }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 4) << "failing work #" << failing;
  }
}

}  // namespace
