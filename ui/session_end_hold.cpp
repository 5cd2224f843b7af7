#include "ui/session_end_hold.h"

using platform::Os;

void SessionEndHold::Begin(platform::Window window, const char* reason) {
  if (held_) return;
  held_ = true;
  window_ = window;
  if (window == nullptr) return;
  user32_ = Os().LoadLibraryA("USER32.DLL");
  if (user32_ == nullptr) return;
  platform::ProcAddress create = Os().GetProcAddress(user32_, "ShutdownBlockReasonCreate");
  destroy_ = Os().GetProcAddress(user32_, "ShutdownBlockReasonDestroy");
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
