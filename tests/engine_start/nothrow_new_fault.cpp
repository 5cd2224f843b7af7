// Replaces the nothrow array allocation of this test program so that one
// allocation can be made to fail. Every allocation that succeeds goes
// through the ordinary operator new[], so it pairs with the ordinary
// delete[] (also under the address sanitizer).
#include "nothrow_new_fault.h"

#include <new>

namespace {
bool armed = false;
bool fired = false;
}  // namespace

namespace start_test {
void FailNextNothrowArrayNew() {
  armed = true;
  fired = false;
}
bool NothrowArrayNewFailed() { return fired; }
}  // namespace start_test

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (armed) {
    armed = false;
    fired = true;
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
