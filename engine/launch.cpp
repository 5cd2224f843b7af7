// The program a package names, started in the target folder once the
// installation stands.
#include <cstring>
#include <vector>

#include "engine/install_job.h"
#include "engine/show_message.h"

using platform::Os;

namespace {
const char kLaunchFailed[] = "「%s」起動に失敗しました。";
}  // namespace

void InstallJob::LaunchProgram() {
  CString program(header.programText,
                  static_cast<int>(strnlen(header.programText, sizeof header.programText)));
  if (program.IsEmpty()) return;
  CString arguments(header.argumentText,
                    static_cast<int>(strnlen(header.argumentText, sizeof header.argumentText)));

  CString application = targetFolder + program;
  // The program text and the argument text, with nothing put between.
  CString line = program + arguments;
  std::vector<char> commandLine(line.c_str(), line.c_str() + line.GetLength() + 1);

  platform::ProcessInfo info;
  if (!Os().CreateProcessA(application, commandLine.data(), platform::kCreateNewProcessGroup,
                           targetFolder, &info)) {
    CString message;
    message.Format(kLaunchFailed, program.c_str());
    ShowMessage(message, platform::kMbOk);
    return;
  }
  // The installer does not wait for the program.
  Os().CloseHandle(info.thread);
  Os().CloseHandle(info.process);
}
