#include "runtime/int64_div.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace {

// -v in two's complement, without the overflow of negating INT64_MIN.
int64_t Negated(uint64_t v) { return static_cast<int64_t>(~v + 1); }

void CheckUnsigned(uint64_t n, uint64_t d) {
  uint64_t r = 0;
  const uint64_t q = runtime::DivideUnsigned64(n, d, &r);
  ASSERT_EQ(q, n / d) << n << " / " << d;
  ASSERT_EQ(r, n % d) << n << " % " << d;
  ASSERT_EQ(runtime::DivideUnsigned64(n, d, nullptr), n / d);
}

void CheckSigned(int64_t n, int64_t d) {
  if (n == std::numeric_limits<int64_t>::min() && d == -1) return;  // overflows in C++ too
  int64_t r = 0;
  const int64_t q = runtime::DivideSigned64(n, d, &r);
  ASSERT_EQ(q, n / d) << n << " / " << d;
  ASSERT_EQ(r, n % d) << n << " % " << d;
}

TEST(Int64Division, EdgeValuesMatchTheHost) {
  const uint64_t values[] = {0,
                             1,
                             2,
                             3,
                             7,
                             10,
                             0xFFFFFFFFull,
                             0x100000000ull,
                             0x100000001ull,
                             0x123456789ABCDEFull,
                             0x7FFFFFFFFFFFFFFFull,
                             0x8000000000000000ull,
                             0xFFFFFFFFFFFFFFFEull,
                             0xFFFFFFFFFFFFFFFFull};
  for (uint64_t n : values) {
    for (uint64_t d : values) {
      if (d == 0) continue;
      CheckUnsigned(n, d);
      CheckSigned(static_cast<int64_t>(n), static_cast<int64_t>(d));
      CheckSigned(Negated(n), static_cast<int64_t>(d));
    }
  }
}

TEST(Int64Division, RandomOperandsOfEveryWidthMatchTheHost) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t n = random() >> (random() % 64);
    const uint64_t d = random() >> (random() % 64);
    if (d == 0) continue;
    CheckUnsigned(n, d);
    CheckSigned(static_cast<int64_t>(n), static_cast<int64_t>(d));
    CheckSigned(static_cast<int64_t>(n), Negated(d));
  }
}

}  // namespace
