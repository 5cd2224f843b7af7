// The pieces of the Windows output streams that are plain text work: a
// character cut at a buffer's end waits for its other bytes, and lines end
// in CR LF in files and pipes.
#include <gtest/gtest.h>

#include "tools/sfxpack/system/console_stream.h"

namespace sfxpack {
namespace {

TEST(ConsoleStream, ACharacterCutAtTheEndIsHeldBack) {
  const std::string a = "a", de = "\xC3\xA9", ka = "\xE3\x81\x8B", emoji = "\xF0\x9F\x98\x80";
  const struct {
    const char* what;
    std::string text;
    size_t complete;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc\n", 4},
      {"whole characters of 2, 3 and 4 bytes", a + de + ka + emoji, 10},
      {"a 2-byte character's lead byte", a + de.substr(0, 1), 1},
      {"a 3-byte character cut after 1 and 2 bytes", a + ka.substr(0, 1), 1},
      {"a 3-byte character cut after 2 bytes", a + ka.substr(0, 2), 1},
      {"a 4-byte character cut after 3 bytes", ka + emoji.substr(0, 3), 3},
      // Bytes no character can continue or start are written as they are.
      {"a stray continuation byte", a + "\x80", 2},
      {"four continuation bytes", "\x80\x80\x80\x80", 4},
      {"an invalid lead byte", a + "\xFF", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompleteUtf8Length(c.text), c.complete);
  }
}

TEST(ConsoleStream, LinesEndInCrLfAcrossPieces) {
  bool lastWasCr = false;
  EXPECT_EQ(WithCrLf("a\nb\r\n", &lastWasCr), "a\r\nb\r\n");
  // A progress line's CR alone stays; a CR at a piece's end is remembered.
  EXPECT_EQ(WithCrLf("50%\r", &lastWasCr), "50%\r");
  EXPECT_TRUE(lastWasCr);
  EXPECT_EQ(WithCrLf("\nnext\n", &lastWasCr), "\nnext\r\n");
  EXPECT_FALSE(lastWasCr);
}

}  // namespace
}  // namespace sfxpack
