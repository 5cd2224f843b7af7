#include "kit/win32/cwinapp.h"

#include <cstring>

#include "platform/optional_calls.h"
#include "platform/win32/message_pump.h"

using platform::OptionalCall;

namespace {

CWinApp* theApp = nullptr;

// CTL3D32.DLL's registration entry points.
using Ctl3dInstanceFn = BOOL(WINAPI*)(HINSTANCE);

// An export of CTL3D32.DLL as the function it is.
Ctl3dInstanceFn FindCtl3dEntry(HMODULE library, OptionalCall call) {
  return reinterpret_cast<Ctl3dInstanceFn>(platform::FindOptionalCall(library, call));
}

}  // namespace

CWinApp* AfxGetApp() { return theApp; }

void AfxPumpWaitingMessages() { platform::DispatchWaitingMessages(); }

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { theApp = this; }

CWinApp::~CWinApp() {
  if (theApp == this) theApp = nullptr;
}

int CWinApp::ExitInstance() {
  if (m_hCtl3d != nullptr) {
    Ctl3dInstanceFn unregister = FindCtl3dEntry(m_hCtl3d, OptionalCall::Ctl3dUnregister);
    if (unregister != nullptr) unregister(m_hInstance);
    platform::Os().FreeLibrary(m_hCtl3d);
    m_hCtl3d = nullptr;
  }
  return m_nExitCode;
}

BOOL CWinApp::Enable3dControlsStatic() {
  if (m_hCtl3d != nullptr) return TRUE;
  HMODULE library =
      static_cast<HMODULE>(platform::LoadOptionalModule(OptionalCall::Ctl3dRegister));
  if (library == nullptr) return FALSE;
  Ctl3dInstanceFn registerApp = FindCtl3dEntry(library, OptionalCall::Ctl3dRegister);
  Ctl3dInstanceFn autoSubclass = FindCtl3dEntry(library, OptionalCall::Ctl3dAutoSubclass);
  if (registerApp == nullptr || autoSubclass == nullptr || !registerApp(m_hInstance)) {
    platform::Os().FreeLibrary(library);
    return FALSE;
  }
  autoSubclass(m_hInstance);
  m_hCtl3d = library;
  return TRUE;
}

void CWinApp::OnHelp() {
  char path[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(m_hInstance, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  // Replace the extension (the part after the last dot of the file name).
  // The last dot after the last separator; a separator forgets the dots before it.
  char* dot = nullptr;
  for (char* p = path; *p != '\0'; p = ::CharNextA(p)) {
    if (*p == '\\' || *p == '/') {
      dot = nullptr;
    } else if (*p == '.') {
      dot = p;
    }
  }
  if (dot == nullptr) dot = path + length;
  if (static_cast<size_t>(dot - path) + 5 > sizeof path) return;
  std::strcpy(dot, ".HLP");
  HWND owner = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
  ::WinHelpA(owner, path, HELP_FINDER, 0);
}
