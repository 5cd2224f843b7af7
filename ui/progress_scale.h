// The progress bar's range and position within the 16 bits that the common
// controls of Windows 95 (COMCTL32 4.00, PBM_SETRANGE only) give them: up to
// 65,535 entries the bar counts entries; beyond, it counts groups of
// `divisor` entries, so that it still goes from empty to full.
#pragma once

#include <cstdint>

namespace ui {

struct BarScale {
  uint32_t maximum = 100;  // the bar's range is 0 to maximum (at most 65,535)
  uint32_t divisor = 1;    // entries per step of the bar
};

// The scale for `count` entries: the smallest divisor that brings the count
// into 16 bits, and the count in steps of it.
BarScale ScaleForEntries(uint32_t count);

// The bar's position after `done` entries on `scale` (done / divisor).
uint32_t ScaledPosition(uint32_t done, const BarScale& scale);

}  // namespace ui
