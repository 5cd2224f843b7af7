// The program's entry point: the kit's start-up.
#include "platform/win32/windows_api.h"
#include <commctrl.h>

#include "kit/win32/cwinapp.h"
#include "platform/services.h"
#include "platform/win32/process_services.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The services live until the process is gone: the application object's
  // destructor still closes files through them after WinMain has returned.
  platform::InstallProcessServices();
  // Registers the common controls' window classes (the progress bar).
  ::InitCommonControls();

  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  app->m_hInstance = instance;
  app->InitInstance();
  return app->ExitInstance();
}
