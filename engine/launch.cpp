// The program a package names, started in the target folder once the
// installation is complete.
#include <cstring>

#include "engine/failure_report.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/field_text.h"

using platform::Os;

void InstallJob::LaunchProgram() {
  CString program = FieldString(head.header.programText);
  if (program.IsEmpty()) return;
  CString arguments = FieldString(head.header.argumentText);

  CString application = targetFolder + program;
  // The program text and the argument text, with nothing put between, in a
  // string of its own: CreateProcessA may write into the command line.
  CString commandLine = program + arguments;

  platform::ProcessInfo info;
  if (!Os().CreateProcessA(application, commandLine.GetBufferSetLength(commandLine.GetLength()),
                           platform::kCreateNewProcessGroup,
                           targetFolder, &info)) {
    ReportFailure("CreateProcess", application);
    CString message;
    message.Format(kLaunchFailed, program.c_str());
    ShowMessage(message, platform::kMbOk);
    return;
  }
  // The installer does not wait for the program.
  Os().CloseHandle(info.thread);
  Os().CloseHandle(info.process);
}
