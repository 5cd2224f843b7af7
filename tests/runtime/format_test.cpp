#include "runtime/format.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

size_t Ours(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = runtime::FormatTextV(out, capacity, format, args);
  va_end(args);
  return n;
}

// The host's vsnprintf and ours agree on every conversion ours has.
#define EXPECT_LIKE_PRINTF(format, ...)                                   \
  do {                                                                    \
    char theirs[256], ours[256];                                          \
    int n = std::snprintf(theirs, sizeof theirs, format, __VA_ARGS__);    \
    size_t m = Ours(ours, sizeof ours, format, __VA_ARGS__);              \
    EXPECT_EQ(m, static_cast<size_t>(n)) << format;                       \
    EXPECT_STREQ(ours, theirs) << format;                                 \
  } while (0)

TEST(FormatText, AgreesWithPrintf) {
  EXPECT_LIKE_PRINTF("%s%s", "C:\\Host\\", "a.txt");
  EXPECT_LIKE_PRINTF("%s~SFX%04d.TMP", "C:\\Host\\", 7);
  EXPECT_LIKE_PRINTF("%04d|%4d|%d|%04d", 1000, 42, 0, 12345);
  EXPECT_LIKE_PRINTF("%d %d %d", -1, -2147483647 - 1, 2147483647);
  EXPECT_LIKE_PRINTF("%05d|%5d|%u", -42, -42, 4294967295u);
  EXPECT_LIKE_PRINTF("%%%s%%", "");
  EXPECT_LIKE_PRINTF("[%6s][%2s]", "ab", "abcd");
  EXPECT_LIKE_PRINTF("%lu %ld %zu", 7ul, -7l, static_cast<size_t>(9));
  // Shift-JIS text goes through as bytes, a 0x5C second byte included.
  EXPECT_LIKE_PRINTF("「%s」起動に失敗しました。", "\x83\x5C.exe");
}

TEST(FormatText, CutsAtTheCapacityAndCountsTheWhole) {
  char out[8];
  EXPECT_EQ(Ours(out, sizeof out, "%s-%d", "abcdef", 1234), 11u);
  EXPECT_STREQ(out, "abcdef-");
  EXPECT_EQ(Ours(nullptr, 0, "%s", "abc"), 3u);
  char one[1] = {'x'};
  EXPECT_EQ(Ours(one, 1, "abc"), 3u);
  EXPECT_EQ(one[0], '\0');
}

TEST(FormatText, UnknownConversionsStayAsWritten) {
  char out[32];
  EXPECT_EQ(Ours(out, sizeof out, "a%qb%x%"), 7u);
  EXPECT_STREQ(out, "a%qb%x%");
}

}  // namespace
