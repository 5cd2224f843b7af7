#include "ui/session_end_hold.h"

#include "platform/optional_calls.h"

using platform::OptionalCall;
using platform::Os;

void SessionEndHold::Begin(platform::Window window, const char* reason) {
  if (held_) return;
  held_ = true;
  window_ = window;
  if (window == nullptr) return;
  user32_ = platform::LoadOptionalModule(OptionalCall::ShutdownBlockReasonCreate);
  if (user32_ == nullptr) return;
  platform::ProcAddress create =
      platform::FindOptionalCall(user32_, OptionalCall::ShutdownBlockReasonCreate);
  destroy_ = platform::FindOptionalCall(user32_, OptionalCall::ShutdownBlockReasonDestroy);
  // Without both calls, or without the reason, the answer alone refuses.
  if (create == nullptr || destroy_ == nullptr ||
      !Os().CallShutdownBlockReasonCreate(create, window, reason)) {
    destroy_ = nullptr;
    Os().FreeLibrary(user32_);
    user32_ = nullptr;
  }
}

void SessionEndHold::End() {
  if (!held_) return;
  held_ = false;
  if (user32_ == nullptr) return;
  Os().CallShutdownBlockReasonDestroy(destroy_, window_);
  Os().FreeLibrary(user32_);
  user32_ = nullptr;
  destroy_ = nullptr;
}
