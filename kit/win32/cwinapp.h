// CWinApp: the application object. Exactly one exists, a static object
// whose constructor registers it; the kit's WinMain (winmain.cpp) installs
// the Win32 services, calls InitInstance, then ExitInstance, and ends the
// program with its result. The kit has no message loop of its own: an
// application runs its windows modally from InitInstance and returns FALSE.
#pragma once

#include "platform/win32/windows_api.h"

#include "kit/win32/cwnd.h"

// The kit's standard Help command.
constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  // Releases what the kit set up and gives the process's exit code
  // (m_nExitCode).
  virtual int ExitInstance();

  // The three-dimensional look of dialog controls through CTL3D32.DLL:
  // registers the program and subclasses its dialogs automatically when
  // the library is there; does nothing when it is not. TRUE when registered.
  BOOL Enable3dControlsStatic();

  // The Help command: opens the program's help file (its own path with
  // the extension .HLP) at its contents.
  void OnHelp();

  const char* m_pszAppName;
  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;
  int m_nExitCode = 0;

 private:
  HMODULE m_hCtl3d = nullptr;
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();

// Dispatches the messages waiting for this thread (for a long step run
// from inside a handler, so that the windows keep answering).
void AfxPumpWaitingMessages();
