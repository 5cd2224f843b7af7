#include "tools/sfxpack/report/progress.h"

#include <cstdio>

namespace sfxpack {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kRedrawMs = 200;

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, bool shown, const char* verb, uint64_t totalBytes,
                           size_t totalItems)
    : err_(err),
      shown_(shown && totalBytes >= kProgressThreshold),
      verb_(verb),
      totalBytes_(totalBytes),
      totalItems_(totalItems),
      itemBytes_(new std::atomic<uint64_t>[totalItems ? totalItems : 1]) {
  for (size_t i = 0; i < totalItems; ++i) itemBytes_[i] = 0;
  if (shown_) Draw(true);
}

ProgressLine::~ProgressLine() {
  if (!active_) return;
  // The work has ended: the last state is drawn even if a draw of another
  // thread took the place of the last forced one.
  Draw(true);
  err_ << "\n" << std::flush;
}

void ProgressLine::SetItemBytes(size_t item, uint64_t bytesDone) {
  if (!shown_ || item >= totalItems_) return;
  const uint64_t before = itemBytes_[item].exchange(bytesDone);
  doneBytes_ += static_cast<int64_t>(bytesDone) - static_cast<int64_t>(before);
  Draw(false);
}

void ProgressLine::FinishItem(size_t item, uint64_t bytes) {
  if (!shown_ || item >= totalItems_) return;
  const uint64_t before = itemBytes_[item].exchange(bytes);
  doneBytes_ += static_cast<int64_t>(bytes) - static_cast<int64_t>(before);
  ++doneItems_;
  Draw(true);
}

void ProgressLine::Draw(bool force) {
  const int64_t now = NowMs();
  if (!force && now - lastDraw_.load() < kRedrawMs) return;
  // One thread draws; the others go on with their work.
  if (drawing_.test_and_set()) return;
  lastDraw_ = now;
  int64_t done = doneBytes_.load();
  if (done < 0) done = 0;
  const uint64_t bytes = static_cast<uint64_t>(done);
  char head[160];
  std::snprintf(head, sizeof head, "sfxpack: %s %zu/%zu %s, %.1f/%.1f MiB (%d%%)",
                verb_.c_str(), doneItems_.load(), totalItems_,
                totalItems_ == 1 ? "file" : "files", bytes / 1048576.0,
                totalBytes_ / 1048576.0,
                totalBytes_ ? static_cast<int>(bytes * 100 / totalBytes_) : 100);
  std::string line = head;
  // Blanks over the rest of a longer line before it.
  const size_t length = line.size();
  if (length < lastLength_) line.append(lastLength_ - length, ' ');
  lastLength_ = length;
  err_ << "\r" << line << std::flush;
  active_ = true;
  drawing_.clear();
}

}  // namespace sfxpack
