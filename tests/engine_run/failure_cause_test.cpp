// Failures that carry their cause: the system's error code of a failed call
// reaches the debug channel with the call and its path, and the rollback's
// deletes and renames are tried again on a sharing or lock violation (a
// scanner holding a file for a moment) and on nothing else.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixture.h"

namespace run_test {
namespace {

using sim::Call;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const char kOriginal[] = "C:\\Host\\Data\\Map.dat";
const char kCopy[] = "C:\\Host\\Data\\~SFX0001.TMP";
const char kFailedOutput[] = "C:\\Host\\bad.bin";

// The pauses of the run other than the second after each entry.
std::vector<uint32_t> RetryPauses(const sim::SimulatedWindows& os) {
  std::vector<uint32_t> out;
  for (uint32_t ms : os.sleeps) {
    if (ms != 1000) out.push_back(ms);
  }
  return out;
}

int LinesAbout(const sim::SimulatedWindows& os, const std::string& line) {
  return static_cast<int>(std::count(os.debugLines.begin(), os.debugLines.end(), line));
}

class FailureCause : public RunFixture {
 protected:
  // A host file replaced by the first entry; the second entry is no LWC
  // block, so its output is written raw, the entry fails and the run is
  // rolled back.
  void LoadReplacingRun() {
    os.AddFile(kOriginal, "host's own map");
    Load({Stored("Data\\Map.dat", "new map"), Packed("bad.bin", "not lwc", 99)});
  }
};

// The rollback's rename that puts the host file back meets a sharing
// violation once: it is tried again after a pause and the file is back.
TEST_F(FailureCause, ASharingViolationOnTheRollbacksMoveIsRetriedAndSucceeds) {
  LoadReplacingRun();
  const sim::Snapshot before = os.TakeSnapshot();
  // MoveFile #1 sets the host file aside; #2 is the rollback's put-back.
  os.FailCall(Call::MoveFile, 2, false, platform::kErrorSharingViolation);
  EXPECT_EQ(kStop, RunJob());
  EXPECT_EQ(1, os.FaultsFired());
  EXPECT_EQ(3, os.CallCount(Call::MoveFile));
  EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
  EXPECT_EQ("host's own map", os.FileData(kOriginal));
  EXPECT_THAT(RetryPauses(os), ElementsAre(50u));
  EXPECT_EQ(1, LinesAbout(os, std::string("sfx: MoveFile failed, error 32: ") + kCopy + "\r\n"));
  // The user is told what the run's failures were, nothing about the retry.
  EXPECT_THAT(os.MessageTexts(), ElementsAre(kDataFailed));
}

// The rollback's delete of the failed entry's output, failing with one code
// a number of times: sharing and lock violations are tried again, with
// growing pauses, six tries in all; any other code is not (the delete tries
// once more without a pause, a read-only file without that attribute).
// Each failed try is one line on the debug channel.
TEST_F(FailureCause, TheRollbacksDeleteIsRetriedOnlyOnSharingAndLockViolations) {
  struct Case {
    const char* name;
    uint32_t code;
    int failures;  // of the first DeleteFile calls, all of them the output's
    int failedTries;
    bool removed;
    std::vector<uint32_t> pauses;
  } cases[] = {
      {"sharing violation twice", platform::kErrorSharingViolation, 2, 2, true, {50, 100}},
      {"lock violation once", platform::kErrorLockViolation, 1, 1, true, {50}},
      {"sharing violation on every try", platform::kErrorSharingViolation, 6, 6, false,
       {50, 100, 150, 200, 250}},
      {"access denied once", platform::kErrorAccessDenied, 1, 1, true, {}},
      {"access denied twice", platform::kErrorAccessDenied, 2, 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.sleeps.clear();
    os.debugLines.clear();
    LoadReplacingRun();
    // No DeleteFile comes before the rollback's, which takes the failed
    // entry's output first.
    for (int i = 1; i <= c.failures; ++i) os.FailCall(Call::DeleteFile, i, false, c.code);
    EXPECT_EQ(kStop, RunJob());
    os.ClearFaults();
    EXPECT_EQ(c.failedTries,
              LinesAbout(os, "sfx: DeleteFile failed, error " + std::to_string(c.code) + ": " +
                                 kFailedOutput + "\r\n"));
    EXPECT_EQ(!c.removed, os.Exists(kFailedOutput));
    EXPECT_THAT(RetryPauses(os), ElementsAreArray(c.pauses));
    // The host's file is back whatever became of the output.
    EXPECT_EQ("host's own map", os.FileData(kOriginal));
    job.reset();
    os.SetFileAttributesA(kFailedOutput, platform::kAttrNormal);
    os.DeleteFileA(kFailedOutput);
    os.DeleteFileA(kPackagePath);
  }
}

// A folder that cannot be created fails the entry with the one message the
// user sees; the debug channel says which call failed, why and on what: an
// injected access denied, and the simulated system's own code for an entry
// whose folder's name a file already holds (the file is taken for the
// folder, and the output file's open finds no such path).
TEST_F(FailureCause, TheDebugChannelGivesTheFailedCallItsPathAndTheSystemsCode) {
  struct Case {
    const char* name;
    bool injectAccessDenied;
    const char* line;
  } cases[] = {
      {"access denied", true, "sfx: CreateDirectory failed, error 5: C:\\Host\\Data\\\r\n"},
      {"a file in the folder's place", false,
       "sfx: CreateFile failed, error 3: C:\\Host\\Data\\New.dat\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os.messages.clear();
    os.debugLines.clear();
    if (!c.injectAccessDenied) os.AddFile("C:\\Host\\Data", "a file");
    Load({Stored("Data\\New.dat", "new")});
    const sim::Snapshot before = os.TakeSnapshot();
    if (c.injectAccessDenied) os.FailCall(Call::CreateDirectory, 1, false, platform::kErrorAccessDenied);
    EXPECT_EQ(kStop, RunJob());
    EXPECT_THAT(os.MessageTexts(), ElementsAre(kCreateFailed));
    EXPECT_THAT(os.debugLines, Contains(c.line));
    EXPECT_EQ(before, os.TakeSnapshot()) << os.TakeSnapshot().DiffAgainst(before);
    job.reset();
    os.DeleteFileA("C:\\Host\\Data");
    os.DeleteFileA(kPackagePath);
  }
}

}  // namespace
}  // namespace run_test
