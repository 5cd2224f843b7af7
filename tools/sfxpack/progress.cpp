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

void ProgressLine::Update(uint64_t doneBytes, size_t doneItems, const std::string& current) {
  if (!shown_) return;
  char head[160];
  std::snprintf(head, sizeof head, "sfxpack: %s %zu/%zu files, %.1f/%.1f MiB (%d%%)",
                verb_.c_str(), doneItems, totalItems_, doneBytes / 1048576.0,
                totalBytes_ / 1048576.0,
                totalBytes_ ? static_cast<int>(doneBytes * 100 / totalBytes_) : 100);
  std::string line = head;
  if (!current.empty()) line += ": " + current;
  // Blanks over the rest of a longer line before it.
  const size_t length = line.size();
  if (length < lastLength_) line.append(lastLength_ - length, ' ');
  lastLength_ = length;
  err_ << "\r" << line << std::flush;
  active_ = true;
}

}  // namespace sfxpack
