// While the run changes the disk, the session must not end under it: the
// installer's windows answer WM_QUERYENDSESSION with FALSE as long as the
// hold stands, and on Windows Vista and later the system is also told why
// (ShutdownBlockReasonCreate, looked up at run time: older versions lack
// it). A session that ends all the same leaves the run's journal, which the
// next start acts on.
#pragma once

#include "platform/services.h"

class SessionEndHold {
 public:
  SessionEndHold() = default;
  ~SessionEndHold() { End(); }
  SessionEndHold(const SessionEndHold&) = delete;
  SessionEndHold& operator=(const SessionEndHold&) = delete;

  // Refuses the session end from now on, `reason` shown for `window`.
  void Begin(platform::Window window, const char* reason);
  // Allows it again, the reason taken back.
  void End();
  // True between Begin and End: the answer to WM_QUERYENDSESSION is FALSE.
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  platform::Module user32_ = nullptr;
  platform::ProcAddress destroy_ = nullptr;
  platform::Window window_ = nullptr;
};
