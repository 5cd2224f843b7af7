// 64-bit division from 32-bit operations: what the compiler calls for / and
// % on 64-bit integers on i386 (__udivdi3, __divdi3, __umoddi3, __moddi3,
// defined on top of these in the stub's build). Portable, so the native
// tests check them against the host's own division.
#pragma once

#include <cstdint>

namespace runtime {

// n / d, and n % d into *remainder when it is not null. d must not be 0.
uint64_t DivideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder);
// n / d truncated toward zero, and n % d (with the sign of n), as C++ has it.
int64_t DivideSigned64(int64_t n, int64_t d, int64_t* remainder);

}  // namespace runtime
