#include "app/win32/installer_app.h"

#include "app/startup.h"
#include "ui/win32/install_dialog.h"

namespace {

// The start-up steps that need windows: the 3-D look and the main dialog.
class WindowHooks : public StartupHooks {
 public:
  explicit WindowHooks(CWinApp& app) : app_(app) {}

  void Enable3dLook() override { app_.Enable3dControlsStatic(); }

  int RunMainDialog(InstallJob& job) override {
    InstallDialog dialog(&job, nullptr);
    app_.m_pMainWnd = &dialog;
    const int code = static_cast<int>(dialog.DoModal());
    app_.m_pMainWnd = nullptr;
    return code;
  }

 private:
  CWinApp& app_;
};

}  // namespace

// The one application object.
InstallerApp theInstallerApp;

BEGIN_MESSAGE_MAP(InstallerApp, CWinApp)
  ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

InstallerApp::InstallerApp() = default;

InstallerApp::~InstallerApp() { m_pJob.reset(); }

BOOL InstallerApp::InitInstance() {
  WindowHooks hooks(*this);
  m_nExitCode = static_cast<int>(RunInstaller(m_pJob, hooks));
  // No message loop of the application's own follows, on any path.
  return FALSE;
}
