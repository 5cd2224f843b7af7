#include "runtime/int64_div.h"

namespace runtime {

uint64_t DivideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder) {
  uint64_t quotient = 0;
  if ((n >> 32) == 0 && (d >> 32) == 0) {
    // Both fit in 32 bits: one machine division.
    const uint32_t n32 = static_cast<uint32_t>(n);
    const uint32_t d32 = static_cast<uint32_t>(d);
    quotient = n32 / d32;
    if (remainder != nullptr) *remainder = n32 % d32;
    return quotient;
  }
  // Long division, one bit at a time, from the highest bit of d that lines
  // up under the highest bit of n.
  if (d > n) {
    if (remainder != nullptr) *remainder = n;
    return 0;
  }
  int shift = 0;
  while (((d << shift) >> 63) == 0 && (d << (shift + 1)) <= n) ++shift;
  uint64_t rest = n;
  for (int i = shift; i >= 0; --i) {
    const uint64_t part = d << i;
    if (rest >= part) {
      rest -= part;
      quotient |= uint64_t{1} << i;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

int64_t DivideSigned64(int64_t n, int64_t d, int64_t* remainder) {
  const bool negativeN = n < 0;
  const bool negativeD = d < 0;
  // Magnitudes in unsigned arithmetic, so that INT64_MIN has one too.
  const uint64_t un = negativeN ? ~static_cast<uint64_t>(n) + 1 : static_cast<uint64_t>(n);
  const uint64_t ud = negativeD ? ~static_cast<uint64_t>(d) + 1 : static_cast<uint64_t>(d);
  uint64_t urest = 0;
  const uint64_t uq = DivideUnsigned64(un, ud, &urest);
  const uint64_t q = negativeN != negativeD ? ~uq + 1 : uq;
  if (remainder != nullptr) {
    *remainder = static_cast<int64_t>(negativeN ? ~urest + 1 : urest);
  }
  return static_cast<int64_t>(q);
}

}  // namespace runtime

#if defined(_WIN32) && defined(__i386__)
// The names the compiler's code calls on i386.
extern "C" {
uint64_t __udivdi3(uint64_t n, uint64_t d) { return runtime::DivideUnsigned64(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r = 0;
  runtime::DivideUnsigned64(n, d, &r);
  return r;
}
int64_t __divdi3(int64_t n, int64_t d) { return runtime::DivideSigned64(n, d, nullptr); }
int64_t __moddi3(int64_t n, int64_t d) {
  int64_t r = 0;
  runtime::DivideSigned64(n, d, &r);
  return r;
}
// Quotient and remainder at once, for code that wants both.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
  return runtime::DivideUnsigned64(n, d, remainder);
}
int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
  return runtime::DivideSigned64(n, d, remainder);
}
}
#endif
