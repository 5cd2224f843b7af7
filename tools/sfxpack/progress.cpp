#include "tools/sfxpack/progress.h"

#include <cstdio>

#include "tools/sfxpack/commands.h"

namespace sfxpack {

ProgressLine::ProgressLine(std::ostream& err, const char* verb, uint64_t totalBytes,
                           size_t totalItems)
    : err_(err),
      verb_(verb),
      totalBytes_(totalBytes),
      totalItems_(totalItems),
      shown_(totalBytes >= kProgressThreshold) {}

ProgressLine::~ProgressLine() {
  if (active_) err_ << "\n" << std::flush;
}

void ProgressLine::Update(uint64_t doneBytes, size_t doneItems) {
  if (!shown_) return;
  char line[160];
  std::snprintf(line, sizeof line, "\rsfxpack: %s %zu/%zu files, %.1f/%.1f MiB (%d%%)",
                verb_.c_str(), doneItems, totalItems_, doneBytes / 1048576.0,
                totalBytes_ / 1048576.0,
                totalBytes_ ? static_cast<int>(doneBytes * 100 / totalBytes_) : 100);
  err_ << line << std::flush;
  active_ = true;
}

}  // namespace sfxpack
