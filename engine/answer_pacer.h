// The windows answer during the run's long steps (reading, expanding and
// writing a large entry) on time rather than at every piece: each step
// polls the pacer between its pieces (a piece read or written, every
// lwc::kProgressInterval bytes decoded), and the pacer lets the progress
// view answer when kAnswerEveryMs have passed since it last did. Reading
// the clock costs next to nothing; answering (peeking the queue) costs tens
// of microseconds, which at every 8 KiB decoded added up to a noticeable
// share of a large entry's time.
#pragma once

#include <cstdint>

#include "engine/progress_view.h"
#include "platform/services.h"

// Well within the quarter of a second in which a window that answers
// nothing starts to feel stuck; more than the 55 ms step of the Windows 95
// clock, so that each tick of it gives one answer at most.
constexpr uint32_t kAnswerEveryMs = 60;

class AnswerPacer {
 public:
  // With no view the pacer does nothing.
  explicit AnswerPacer(ProgressView* view)
      : view_(view), last_(view != nullptr ? platform::Os().GetTickCount() : 0) {}

  void Poll() {
    if (view_ == nullptr) return;
    const uint32_t now = platform::Os().GetTickCount();
    if (now - last_ < kAnswerEveryMs) return;  // wraps correctly
    view_->AnswerMessages();
    // From the end of the answer, which may itself have taken a while.
    last_ = platform::Os().GetTickCount();
  }

  // Poll() as the decoder's progress function (context: the pacer).
  static void PollFrom(void* pacer) { static_cast<AnswerPacer*>(pacer)->Poll(); }

 private:
  ProgressView* const view_;
  uint32_t last_;
};
