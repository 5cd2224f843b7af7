#include "ui/progress_scale.h"

namespace ui {

namespace {
constexpr uint32_t kMaxRange = 0xFFFF;
}

BarScale ScaleForEntries(uint32_t count) {
  BarScale scale;
  // Rounded up, so that count / divisor fits; 32-bit arithmetic only.
  scale.divisor = count <= kMaxRange ? 1 : count / kMaxRange + (count % kMaxRange != 0 ? 1 : 0);
  scale.maximum = count / scale.divisor;
  return scale;
}

uint32_t ScaledPosition(uint32_t done, const BarScale& scale) { return done / scale.divisor; }

}  // namespace ui
