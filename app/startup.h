// The whole run of the installer, in the order the application's
// InitInstance follows: the version gate, the 3-D look, the job from the
// command line, the package, the target folder, the free space, the main
// dialog, then closing the job and (after a successful extraction only)
// starting the package's program. The window-bound steps come in through
// StartupHooks, so the order runs on the simulated Windows as well.
#pragma once

#include <memory>

class InstallJob;

class StartupHooks {
 public:
  // Switches on the three-dimensional look of the dialogs' controls.
  virtual void Enable3dLook() = 0;
  // Runs the main dialog modally on `job` and gives its end code: IDOK (1)
  // after a successful extraction, anything else otherwise.
  virtual int RunMainDialog(InstallJob& job) = 0;

 protected:
  // Never deleted through the interface: no virtual destructor.
  ~StartupHooks() = default;
};

// How a run ended, and the process's exit code for it.
enum class RunOutcome : int {
  kInstalled = 0,     // the main dialog ended with IDOK
  kNotInstalled = 1,  // the main dialog ended otherwise (cancel, failed run)
  kStopped = 2,       // the version gate or a start-up step ended the run
};

// Runs the installer and gives how the run ended. The job is created into
// `job` (which keeps it, so that its owner deletes it at the end of the
// process).
RunOutcome RunInstaller(std::unique_ptr<InstallJob>& job, StartupHooks& hooks);
