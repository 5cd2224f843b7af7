// InstallerApp: the installer's application object. Its InitInstance runs
// the whole installation and returns FALSE, so the kit ends the program
// without a message loop; the process's exit code says how the run ended
// (0 installed, 1 cancelled or failed in the main dialog, 2 stopped before it).
#pragma once

#include <memory>

#include "engine/install_job.h"
#include "kit/win32/cwinapp.h"

class InstallerApp : public CWinApp {
 public:
  InstallerApp();
  ~InstallerApp();

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP(InstallerApp)

 private:
  // The job of this run: null until InitInstance creates it, deleted with
  // the application object at the end of the process.
  std::unique_ptr<InstallJob> m_pJob;
};
