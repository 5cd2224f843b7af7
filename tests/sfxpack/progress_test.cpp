// The progress line: counted in bytes, inside an item too, and drawn only
// when asked for (a terminal) and for large inputs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/report/progress.h"

namespace sfxpack {
namespace {

using ::testing::EndsWith;

constexpr uint64_t kMiB = 1 << 20;

TEST(ProgressLine, CountsTheBytesDoneInsideAnItemAndOnceWhenItEnds) {
  std::ostringstream err;
  {
    ProgressLine line(err, true, "packing", 40 * kMiB, 2);
    EXPECT_THAT(err.str(), EndsWith("\rsfxpack: packing 0/2 files, 0.0/40.0 MiB (0%)"));
    // The encoder reports 10 MiB of the large item; the small one ends.
    line.SetItemBytes(0, 10 * kMiB);
    line.FinishItem(1, 8 * kMiB);
    EXPECT_THAT(err.str(), EndsWith("\rsfxpack: packing 1/2 files, 18.0/40.0 MiB (45%)"));
    // Reports grow, and the end counts the item once.
    line.SetItemBytes(0, 30 * kMiB);
    line.FinishItem(0, 32 * kMiB);
    EXPECT_THAT(err.str(), EndsWith("\rsfxpack: packing 2/2 files, 40.0/40.0 MiB (100%)"));
  }
  EXPECT_THAT(err.str(), EndsWith("(100%)\n"));
}

TEST(ProgressLine, DrawsNothingWhenNotShownOrForSmallInputs) {
  for (const auto& [shown, total] :
       {std::pair<bool, uint64_t>{false, 40 * kMiB}, {true, kProgressThreshold - 1}}) {
    std::ostringstream err;
    {
      ProgressLine line(err, shown, "packing", total, 1);
      line.SetItemBytes(0, total / 2);
      line.FinishItem(0, total);
    }
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace sfxpack
