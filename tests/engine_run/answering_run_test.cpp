// The run's long steps on the simulated Windows: a large entry is read and
// written in pieces and decoded in steps, with the progress view given a
// chance to answer window messages between them when the time for it has
// come; the pauses stay what they were; a stored entry of any size takes
// one piece of memory.
#include "run_fixture.h"

#include "engine/answer_pacer.h"
#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"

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
    // Every look at the clock finds the time for an answer come.
    s.os.ticksPerCall = kAnswerEveryMs;
    const Bytes data = Pattern(c.size);
    s.Load({Stored("big.bin", data)});
    const int writesBefore = s.os.CallCount(Call::WriteFile);
    ASSERT_EQ(s.RunJob(), kGoOn);
    EXPECT_EQ(s.os.FileData("C:\\Host\\big.bin"), data);
    // Besides the entry's, the journal's three: the run, the file, the commit.
    EXPECT_EQ(s.os.CallCount(Call::WriteFile) - writesBefore, c.writes + 3);
    // An answer after each piece read and after each piece written, the
    // file grown by that piece between them (one after the write of
    // nothing, for an empty entry).
    std::vector<size_t> expected;
    if (c.size == 0) expected.push_back(0);
    for (size_t at = 0; at < c.size; at += kPiece) {
      expected.push_back(at);
      expected.push_back(std::min(c.size, at + kPiece));
    }
    EXPECT_EQ(s.progress.answerSizes, expected);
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

// A compressed entry of 4 MiB: its reading, decoding (a poll every 8 KiB)
// and writing poll the pacer over 512 times. Answers come only when the
// clock says so, kAnswerEveryMs apart, whatever the number of polls.
TEST(AnsweringRun, AnswersComeOnTimeNotAtEveryStep) {
  // Short matches and literals (from eight letters), so that the 8 KiB marks
  // fall into many different items.
  Bytes data(4u << 20, '\0');
  uint32_t x = 1;
  for (char& ch : data) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>('a' + (x >> 28) % 8);
  }
  const std::vector<uint8_t> packed =
      lwc::Compress(reinterpret_cast<const uint8_t*>(data.data()), data.size(), lwc::Level::Fast);
  const Bytes block(packed.begin(), packed.end());
  auto answers = [&](uint32_t msPerLook) {
    Scenario s;
    s.os.ticksPerCall = msPerLook;
    s.Load({run_test::Packed("big.bin", block, static_cast<uint32_t>(data.size()))});
    EXPECT_EQ(s.RunJob(), kGoOn);
    EXPECT_EQ(s.os.FileData("C:\\Host\\big.bin"), data);
    return s.progress.answerSizes.size();
  };
  // Every look at the clock finds the time come: an answer at every poll.
  const size_t polls = answers(kAnswerEveryMs);
  EXPECT_GE(polls, size_t{(4u << 20) / lwc::kProgressInterval});
  // Time standing still: none.
  EXPECT_EQ(answers(0), 0u);
  // A millisecond a look: one answer every kAnswerEveryMs polls (and the
  // look after the answer).
  const size_t paced = answers(1);
  EXPECT_GE(paced, polls / (kAnswerEveryMs + 1) - 1);
  EXPECT_LE(paced, polls / kAnswerEveryMs + 1);
}

}  // namespace

namespace {

// Every wait of a whole run (the pauses and the flushes' waits for their
// threads) with a mask the system knows, on the systems before Windows XP
// as on the later ones.
TEST(AnsweringRun, EveryWaitOfARunIsOneTheVersionAccepts) {
  const platform::OsVersion versions[] = {sim::versions::Win95, sim::versions::Win98,
                                          sim::versions::Nt40, sim::versions::Win2000,
                                          sim::versions::Win10};
  for (const platform::OsVersion& version : versions) {
    SCOPED_TRACE(version.major * 100 + version.minor);
    Scenario s;
    s.os.SetVersion(version);
    s.AddHost();
    s.Load({Stored("Data\\a.txt", Bytes("alpha")), Stored("b.txt", Bytes("beta"))});
    s.AttachHost();
    ASSERT_EQ(s.RunJob(), kGoOn);
    size_t flushWaits = 0;
    for (const auto& w : s.os.waits) flushWaits += w.objects == 1;
    EXPECT_GE(flushWaits, static_cast<size_t>(s.os.CallCount(Call::FlushFileBuffers)));
    EXPECT_EQ(s.os.RefusedWaits(), 0u);
    EXPECT_EQ(s.os.plainWaits, 0);
    EXPECT_TRUE(s.os.plainSleeps.empty());
  }
}

}  // namespace
