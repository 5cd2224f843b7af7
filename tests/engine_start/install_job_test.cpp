// The install job: its own path cut from the command line, and Close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/install_job.h"
#include "platform/sim/simulated_windows.h"
#include "support/install_job_setup.h"
#include "support/package_builder.h"

namespace {

// Blanks end the path only when it is unquoted, while a slash or an asterisk ends it inside quotes
// too, so a path written with forward slashes keeps just its drive. A missing closing quote is
// accepted, and the rest of the line is taken.
TEST(InstallJobCommandLine, CutsTheOwnProgramPath) {
  // With its terminator this fills 260 bytes, the Windows path limit. One byte more gives an empty
  // path, not one cut to 259 bytes that would name some other file.
  const std::string long259(259, 'a');
  const std::string long260(260, 'a');
  struct Case {
    const char* name;
    std::string commandLine;
    std::string path;
  } cases[] = {
      {"quoted, with arguments", "\"C:\\Setup\\inst.exe\" /s arg", "C:\\Setup\\inst.exe"},
      {"quoted, nothing after", "\"C:\\Setup\\inst.exe\"", "C:\\Setup\\inst.exe"},
      {"quoted, blanks inside", "\"C:\\Program Files\\My Setup\\inst.exe\" x y",
       "C:\\Program Files\\My Setup\\inst.exe"},
      {"quoted, no closing quote", "\"C:\\Setup\\inst.exe", "C:\\Setup\\inst.exe"},
      {"slash ends the path", "\"C:/Setup/inst.exe\"", "C:"},
      {"slash after a folder", "\"C:\\Setup/inst.exe\" a", "C:\\Setup"},
      {"asterisk ends the path", "\"C:\\Set*up\\inst.exe\"", "C:\\Set"},
      // ソ is 0x83 0x5C: its second byte is not a separator, and is kept.
      {"double-byte folder", "\"C:\\\x83\x5C\\inst.exe\" a", "C:\\\x83\x5C\\inst.exe"},
      {"unquoted, with arguments", "C:\\Setup\\inst.exe /s arg", "C:\\Setup\\inst.exe"},
      {"unquoted, tab before arguments", "C:\\Setup\\inst.exe\targ", "C:\\Setup\\inst.exe"},
      {"unquoted, alone", "C:\\Setup\\inst.exe", "C:\\Setup\\inst.exe"},
      {"empty", "", ""},
      {"only a quote", "\"", ""},
      {"259 bytes fit", "\"" + long259 + "\" a", long259},
      {"260 bytes do not fit", "\"" + long260 + "\" a", ""},
      {"unquoted, 260 bytes", long260, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor alone cuts the path and touches no file, so no simulated machine is set up
    // here.
    InstallJob job(c.commandLine.c_str());
    EXPECT_EQ(std::string(job.OwnProgramPath()), c.path);
    // The field is zero-filled behind the path.
    for (size_t i = c.path.size(); i < package::kMaxPath; ++i) {
      // An assertion that stops at the first stray byte, so one bad case does not report the whole
      // field.
      ASSERT_EQ(job.OwnProgramPath()[i], '\0') << "byte " << i;
    }
  }
}

TEST(InstallJobCommandLine, StartsEmpty) {
  InstallJob job("\"C:\\Setup\\inst.exe\"");
  // Compared as raw bytes, so reserved fields are covered along with the named ones.
  const uint8_t* h = reinterpret_cast<const uint8_t*>(&job.Header());
  for (size_t i = 0; i < sizeof job.Header(); ++i) ASSERT_EQ(h[i], 0) << "header byte " << i;
  EXPECT_EQ(job.EntryCount(), 0u);
  EXPECT_EQ(job.EntryTable(), nullptr);
  EXPECT_EQ(job.FirstBlockOffset(), 0u);
  EXPECT_TRUE(job.TargetFolder().IsEmpty());
  EXPECT_TRUE(job.UninstallLogPath().IsEmpty());
  EXPECT_FALSE(job.HoldsMarkerKey());
  EXPECT_FALSE(job.PackageFile().IsOpen());
  EXPECT_FALSE(job.OutputFile().IsOpen());
  EXPECT_TRUE(job.CreatedItems().IsEmpty());
}

// Close must be harmless on a job that never opened anything. The zero counts show that no invalid
// handle or null key is passed to Windows.
TEST(InstallJobClose, UnopenedJobAndRepeatedCloseDoNothing) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  InstallJob job("\"C:\\Setup\\missing.exe\"");
  job.Close();
  job.Close();
  EXPECT_EQ(job.EntryCount(), 0u);
  EXPECT_EQ(machine.CallCount(sim::Call::CloseHandle), 0);
  EXPECT_EQ(machine.CallCount(sim::Call::RegCloseKey), 0);
  EXPECT_TRUE(machine.messages.empty());
}

// Opens the maker's key and gives it to the job as its marker key.
void HandMakerKeyTo(InstallJob& job, sim::SimulatedWindows& machine) {
  platform::RegKey key = nullptr;
  // A failed assertion leaves only this helper, not the test that called it, so callers wrap the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(machine.RegOpenKeyExA(platform::kHkeyCurrentUser, "Software\\Maker\\Host",
                                  platform::kKeyAllAccess, &key),
            platform::kErrorSuccess);
  // Hands the open key over to the job, which closes it from then on; the helper must not close it
  // as well.
  InstallJobSetup::MarkerKey(job).Attach(key);
}

TEST(InstallJobClose, ReleasesFilesKeyAndTableAndKeepsTheTexts) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  machine.AddFile("C:\\Setup\\inst.exe",
                  fixture::ToText(fixture::BuildPackage(
                      fixture::MakeFakeStub(512),
                      fixture::PackageTexts("The title", "The description", ""),
                      {fixture::Entry("a.txt", fixture::ToBytes("abc"))})));
  machine.AddRegKey("HKCU\\Software\\Maker\\Host");

  InstallJob job("\"C:\\Setup\\inst.exe\"");
  // Leaves the package file open and the entry table filled, which gives Close a file and a table
  // to release.
  ASSERT_EQ(job.ReadPackage(), kGoOn);
  ASSERT_NO_FATAL_FAILURE(HandMakerKeyTo(job, machine));
  // The target, log path and created items are set by hand, since no later step of the job runs
  // here.
  InstallJobSetup::TargetFolder(job) = "C:\\Host\\";
  InstallJobSetup::UninstallLogPath(job) = "C:\\Host\\Install.log";
  InstallJobSetup::CreatedItems(job).AddTail("C:\\Host\\New\\");
  InstallJobSetup::CreatedItems(job).AddTail("C:\\Host\\New\\a.txt");
  uint32_t firstBlock = job.FirstBlockOffset();
  // One handle and one key are open at this point; without this check the zeros after Close could
  // come from a job that never held anything.
  EXPECT_EQ(machine.OpenHandleCount(), 1);
  EXPECT_EQ(machine.OpenKeyCount(), 1);

  // The second round repeats every check, so a repeated Close must neither release again nor
  // disturb the texts that were kept.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first Close" : "second Close");
    job.Close();
    EXPECT_EQ(machine.OpenHandleCount(), 0);
    EXPECT_EQ(machine.OpenKeyCount(), 0);
    EXPECT_FALSE(job.PackageFile().IsOpen());
    EXPECT_FALSE(job.HoldsMarkerKey());
    // Count and table go together: a count left behind would send a loop over the entries into a
    // released table.
    EXPECT_EQ(job.EntryCount(), 0u);
    EXPECT_EQ(job.EntryTable(), nullptr);
    EXPECT_STREQ(job.GetTitle(), "The title");
    EXPECT_STREQ(job.GetDescription(), "The description");
    EXPECT_EQ(job.TargetFolder(), "C:\\Host\\");
    EXPECT_EQ(job.UninstallLogPath(), "C:\\Host\\Install.log");
    EXPECT_EQ(job.FirstBlockOffset(), firstBlock);
    EXPECT_STREQ(job.OwnProgramPath(), "C:\\Setup\\inst.exe");
    // The list of created items outlives Close, as do the paths and the header texts.
    EXPECT_EQ(job.CreatedItems().GetCount(), 2);
  }
  // One close of the file and one of the key, however often Close runs.
  EXPECT_EQ(machine.CallCount(sim::Call::CloseHandle), 1);
  EXPECT_EQ(machine.CallCount(sim::Call::RegCloseKey), 1);
  EXPECT_TRUE(machine.messages.empty());
}

TEST(InstallJobClose, DestructionReleasesWhatAnUnclosedJobHolds) {
  sim::SimulatedWindows machine;
  sim::ScopedSimulation scope(machine);
  machine.AddFile("C:\\Setup\\inst.exe",
                  fixture::ToText(fixture::BuildPackage(
                      fixture::MakeFakeStub(512), {},
                      {fixture::Entry("a.txt", fixture::ToBytes("abc"))})));
  machine.AddRegKey("HKCU\\Software\\Maker\\Host");
  {
    // The inner block destroys the job while the machine is still installed, so its releases reach
    // the counters read below.
    InstallJob job("\"C:\\Setup\\inst.exe\"");
    ASSERT_EQ(job.ReadPackage(), kGoOn);
    ASSERT_NO_FATAL_FAILURE(HandMakerKeyTo(job, machine));
  }
  EXPECT_EQ(machine.OpenHandleCount(), 0);
  EXPECT_EQ(machine.OpenKeyCount(), 0);
}

// The texts the dialogs show end with their fields, even where a field
// holds no terminator: a full title never runs on into the description.
TEST(InstallJobTexts, TitleAndDescriptionEndWithTheirFields) {
  InstallJob job("\"C:\\Setup\\inst.exe\"");
  package::PackageHeader& header = InstallJobSetup::Header(job);
  // Fills the field to its last byte, leaving no terminator inside it.
  std::memset(header.title, 'T', sizeof header.title);
  std::memset(header.description, 'D', sizeof header.description);
  // The rest of the header is still zero from construction. A non-zero first byte here keeps the
  // program text from acting as a terminator for a description that ran on into it.
  header.programText[0] = 'P';
  // The whole width is expected back: a full field loses no character to make room for a
  // terminator.
  EXPECT_EQ(std::string(job.GetTitle()), std::string(package::kTitleWidth, 'T'));
  EXPECT_EQ(std::string(job.GetDescription()), std::string(package::kDescriptionWidth, 'D'));
}

}  // namespace
