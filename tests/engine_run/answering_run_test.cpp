// The run's long steps on the simulated Windows: a large entry is read and
// written in pieces, with the progress view given a chance to answer window
// messages between them; the pauses stay what they were; a stored entry of
// any size takes one piece of memory.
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
    EXPECT_EQ(s.os.CallCount(Call::WriteFile) - writesBefore, c.writes);
    // One answer per piece read and written, with the file grown by that
    // piece each time.
    ASSERT_EQ(s.progress.answerSizes.size(), static_cast<size_t>(c.writes));
    for (int w = 0; w < c.writes; ++w) {
      const size_t written = std::min(c.size, (static_cast<size_t>(w) + 1) * kPiece);
      EXPECT_EQ(s.progress.answerSizes[static_cast<size_t>(w)], written);
    }
    // The pause after the entry is still one second, recorded, not slept.
    EXPECT_EQ(s.os.sleeps, std::vector<uint32_t>{1000});
  }
}

TEST(AnsweringRun, AStoredEntryTakesOnePieceOfMemoryWhateverItsSize) {
  size_t peaks[2] = {};
  const size_t sizes[2] = {1, 8 * kPiece + 5};
  for (int i = 0; i < 2; ++i) {
    Scenario s;
    s.Load({Stored("big.bin", Pattern(sizes[i]))});
    ASSERT_EQ(s.RunJob(), kGoOn);
    EXPECT_EQ(s.os.FileData("C:\\Host\\big.bin"), Pattern(sizes[i]));
    peaks[i] = s.os.PeakHeapBytes();
  }
  EXPECT_LE(peaks[1], peaks[0] + kPiece);
}

}  // namespace
