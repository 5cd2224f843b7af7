// Fault plans written as text, for a test build of the installer that reads
// one from its environment, and the call counts it reports back.
//
//   "CreateFile:3:once"   the third CreateFile call fails, and only it
//   "WriteFile:2:always"  the second WriteFile call and every later one fail
//   "Any:40:always"       every faultable call from the 40th on fails
//   "MoveFile:2:once:32"  the second MoveFile call fails with the error
//                         code 32 (ERROR_SHARING_VIOLATION); without a
//                         code a fault gives 5 (ERROR_ACCESS_DENIED)
//
// A call name is one of CallName's (exact case); the count is 1-based; the
// code is decimal.
// Plain C-style code: the installer's build has no C++ library.
#pragma once

#include <cstdint>

#include "platform/fault_injecting_services.h"

namespace platform {

// Arms the plan on `faults`; false, and nothing armed, when `plan` is not one.
bool ArmFaultPlan(const char* plan, FaultInjectingServices& faults);

// The counts so far, one "Name count" line (CR LF) per service called at
// least once, "Any" first, then a line "fired N" with the faults that fired;
// into `out` with its terminator. Returns the length, or 0 when `capacity`
// is too small.
uint32_t FormatCallCounts(const FaultInjectingServices& faults, char* out, uint32_t capacity);

}  // namespace platform
