#include "ui/progress_scale.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The bar goes from empty to full for any entry count, within the 16 bits
// of PBM_SETRANGE, and counts single entries while they fit.
TEST(ProgressScale, RangeFitsSixteenBitsAndTheLastEntryFillsTheBar) {
  struct Case {
    uint32_t count;
    uint32_t maximum;
    uint32_t divisor;
    uint32_t halfway;  // the position after count / 2 entries
  } const cases[] = {
      {1, 1, 1, 0},
      {2, 2, 1, 1},
      {65535, 65535, 1, 32767},
      {65536, 32768, 2, 16384},
      {100000, 50000, 2, 25000},
      {131070, 65535, 2, 32767},
      {131071, 43690, 3, 21845},
      {0xFFFFFFFFu, 65535, 65537, 32767},  // 65,535 × 65,537
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const ui::BarScale scale = ui::ScaleForEntries(c.count);
    EXPECT_EQ(scale.maximum, c.maximum);
    EXPECT_EQ(scale.divisor, c.divisor);
    EXPECT_LE(scale.maximum, 0xFFFFu);
    EXPECT_GT(scale.maximum, 0u);
    EXPECT_EQ(ui::ScaledPosition(0, scale), 0u);
    EXPECT_EQ(ui::ScaledPosition(c.count / 2, scale), c.halfway);
    EXPECT_EQ(ui::ScaledPosition(c.count, scale), scale.maximum);  // full
  }
}

TEST(ProgressScale, PositionsNeverGoBackAndNeverPassTheMaximum) {
  for (uint32_t count : {65536u, 100000u, 200001u}) {
    const ui::BarScale scale = ui::ScaleForEntries(count);
    uint32_t last = 0;
    for (uint32_t done = 0; done <= count; ++done) {
      const uint32_t position = ui::ScaledPosition(done, scale);
      ASSERT_GE(position, last);
      ASSERT_LE(position, scale.maximum);
      last = position;
    }
    EXPECT_EQ(last, scale.maximum);
  }
}

TEST(ProgressScale, BeforeAnyRangeTheBarCountsEntriesOfItsFirstHundred) {
  const ui::BarScale initial;
  EXPECT_EQ(initial.maximum, 100u);
  EXPECT_EQ(ui::ScaledPosition(1, initial), 1u);
}

}  // namespace
