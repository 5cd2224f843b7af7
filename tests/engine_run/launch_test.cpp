// The program started after a good run: its path, command line and folder.
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "support/install_job_setup.h"

namespace run_test {
namespace {

// Tests write the launch texts straight into the header of a job loaded with no entries and call
// LaunchProgram without running the job. What the simulated system recorded in os.launches and
// os.messages is then the result to check.
class Launch : public RunFixture {
 protected:
  void Start(const std::string& program, const std::string& arguments,
             const std::string& target = "C:\\Host\\") {
    Load({});
    package::PackageHeader& header = InstallJobSetup::Header(*job);
    // Zeroed first because the copy brings no terminator: a text shorter than the field ends at
    // the zeros left behind it. The text must not be longer than the field.
    std::memset(header.programText, 0, sizeof header.programText);
    std::memcpy(header.programText, program.data(), program.size());
    std::memset(header.argumentText, 0, sizeof header.argumentText);
    std::memcpy(header.argumentText, arguments.data(), arguments.size());
    InstallJobSetup::TargetFolder(*job) = target.c_str();
    job->Close();  // as the application does before the launch
    // Taken between Close and the launch, so a different count afterwards comes from the launch
    // alone.
    handlesBefore = os.OpenHandleCount();
    job->LaunchProgram();
  }
  int handlesBefore = 0;
};

TEST_F(Launch, BuildsPathCommandLineAndFolder) {
  // The command line is both texts joined with nothing between them: "A.exe" and "B" give
  // "A.exeB", so a separating blank has to come with the arguments, as in " /new".
  struct Case {
    const char* program;
    const char* arguments;
    const char* application;
    const char* commandLine;
  } cases[] = {
      {"Tools\\Viewer.exe", " /new", "C:\\Host\\Tools\\Viewer.exe", "Tools\\Viewer.exe /new"},
      {"A.exe", "B", "C:\\Host\\A.exe", "A.exeB"},
      {"A.exe", "", "C:\\Host\\A.exe", "A.exe"},
  };
  os.AddFile("C:\\Host\\Tools\\Viewer.exe", "MZ");
  os.AddFile("C:\\Host\\A.exe", "MZ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string("|") + c.arguments);
    os.launches.clear();
    Start(c.program, c.arguments);
    ASSERT_EQ(1u, os.launches.size());
    EXPECT_EQ(c.application, os.launches[0].application);
    EXPECT_EQ(c.commandLine, os.launches[0].commandLine);
    EXPECT_EQ("C:\\Host\\", os.launches[0].currentFolder);
    EXPECT_EQ(static_cast<uint32_t>(platform::kCreateNewProcessGroup), os.launches[0].flags);
    EXPECT_TRUE(os.messages.empty());
    // The process and thread handles are closed at once.
    EXPECT_EQ(handlesBefore, os.OpenHandleCount());
    // The next case loads its package anew, so this job and its package file go first.
    job.reset();
    platform::Os().DeleteFileA(kPackagePath);
  }
}

TEST_F(Launch, EmptyProgramTextStartsNothing) {
  Start("", " /new");
  EXPECT_TRUE(os.launches.empty());
  EXPECT_TRUE(os.messages.empty());
}

TEST_F(Launch, FailedStartNamesTheProgramText) {
  Start("Tools\\Viewer.exe", " /new");  // no such program on the disk
  ASSERT_EQ(1u, os.launches.size());
  std::string expected = kLaunchFailed;
  expected.replace(expected.find("%s"), 2, "Tools\\Viewer.exe");
  EXPECT_EQ(std::vector<std::string>{expected}, os.MessageTexts());
  EXPECT_EQ(0u, os.messages[0].type);
  EXPECT_EQ(handlesBefore, os.OpenHandleCount());
  // The debug channel says why: the program's file is not there.
  EXPECT_EQ(std::vector<std::string>{"sfx: CreateProcess failed, error 3: C:\\Host\\Tools\\Viewer.exe\r\n"},
            os.debugLines);
}

TEST_F(Launch, ProgramTextFillingItsFieldIsTakenWhole) {
  std::string program(package::kProgramWidth, 'p');  // no terminator in the field
  Load({});
  package::PackageHeader& header = InstallJobSetup::Header(*job);
  std::memcpy(header.programText, program.data(), program.size());
  // With no arguments, the command line must equal the kProgramWidth letters exactly; reading past
  // the field would lengthen it.
  std::memset(header.argumentText, 0, sizeof header.argumentText);
  job->LaunchProgram();
  ASSERT_EQ(1u, os.launches.size());
  EXPECT_EQ(program, os.launches[0].commandLine);
}

}  // namespace
}  // namespace run_test
