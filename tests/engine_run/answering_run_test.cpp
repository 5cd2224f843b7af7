// The run's long steps on the simulated Windows: a large entry is read and
// written in pieces, with the progress view given a chance to answer window
// messages between them; the pauses stay what they were.
#include "run_fixture.h"

namespace {

using run_test::Scenario;
using run_test::Stored;
using sim::Bytes;
using sim::Call;

constexpr size_t kPiece = 256 * 1024;

Bytes Pattern(size_t size) {
  Bytes b(size, '\0');
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return b;
}

TEST(AnsweringRun, ALargeEntryIsReadAndWrittenInPiecesWithAnswersBetween) {
  struct Case {
    size_t size;
    int writes;  // WriteFile calls for the entry
  } const cases[] = {{0, 1}, {1, 1}, {kPiece, 1}, {kPiece + 1, 2}, {2 * kPiece + 1000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Scenario s;
    const Bytes data = Pattern(c.size);
    s.Load({Stored("big.bin", data)});
    const int writesBefore = s.os.CallCount(Call::WriteFile);
    ASSERT_EQ(s.RunJob(), kGoOn);
    EXPECT_EQ(s.os.FileData("C:\\Host\\big.bin"), data);
    // Besides the entry's, the journal's three: the run, the file, the commit.
    EXPECT_EQ(s.os.CallCount(Call::WriteFile) - writesBefore, c.writes + 3);
    // Reading: one answer per piece read (none for an empty block); writing:
    // one per piece written, with the file grown by that piece each time.
    const size_t reads = (c.size + kPiece - 1) / kPiece;
    ASSERT_EQ(s.progress.answerSizes.size(), reads + static_cast<size_t>(c.writes));
    for (size_t i = 0; i < reads; ++i) EXPECT_EQ(s.progress.answerSizes[i], 0u);
    for (int w = 0; w < c.writes; ++w) {
      const size_t written = std::min(c.size, (static_cast<size_t>(w) + 1) * kPiece);
      EXPECT_EQ(s.progress.answerSizes[reads + static_cast<size_t>(w)], written);
    }
    // The pause after the entry is still one second, recorded, not slept.
    EXPECT_EQ(s.os.sleeps, std::vector<uint32_t>{1000});
  }
}

}  // namespace
