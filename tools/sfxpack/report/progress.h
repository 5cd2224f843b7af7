// A one-line progress report on a terminal for long runs: rewritten in
// place as bytes are done (also while one large file is worked on), ended
// with a newline. It is shown only when stderr is a terminal, not in quiet
// mode, and only for inputs of at least kProgressThreshold bytes; otherwise
// it writes nothing at all, so that logs hold no carriage returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace sfxpack {

// A progress line on `err`, shown only for inputs of at least this many bytes.
constexpr uint64_t kProgressThreshold = 8u << 20;

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown, const char* verb, uint64_t totalBytes,
               size_t totalItems);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Item `item` has `bytesDone` of its bytes done. Safe from any thread;
  // redraws at most a few times a second.
  void SetItemBytes(size_t item, uint64_t bytesDone);
  // Item `item` is finished with all its `bytes`; always redraws.
  void FinishItem(size_t item, uint64_t bytes);

  bool shown() const { return shown_; }

 private:
  void Draw(bool force);

  std::ostream& err_;
  const bool shown_;
  std::string verb_;
  uint64_t totalBytes_;
  size_t totalItems_;
  std::unique_ptr<std::atomic<uint64_t>[]> itemBytes_;
  std::atomic<int64_t> doneBytes_{0};
  std::atomic<size_t> doneItems_{0};
  std::atomic_flag drawing_ = ATOMIC_FLAG_INIT;
  std::atomic<int64_t> lastDraw_{0};  // steady clock, milliseconds
  bool active_ = false;
  size_t lastLength_ = 0;
};

}  // namespace sfxpack
