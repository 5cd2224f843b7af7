// CWnd: a thin, non-owning wrapper of a window handle with the calls the
// dialogs make, and the message dispatch through the message maps.
#pragma once

#include "platform/win32/windows_api.h"

#include "kit/win32/message_map.h"

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  explicit CWnd(HWND window) : m_hWnd(window) {}
  ~CWnd() = default;

  HWND GetSafeHwnd() const { return m_hWnd; }

  // A wrapper of the child control with this id (null handle when none).
  CWnd GetDlgItem(int id) const { return CWnd(::GetDlgItem(m_hWnd, id)); }
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  // Converts a rectangle from screen to this window's client coordinates.
  void ScreenToClient(RECT* rect) const;
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  // Centres this window on `alternate`, or, with none, on its owner when
  // that is visible and not minimised, else on the screen's work area.
  void CenterWindow(CWnd* alternate = nullptr);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  virtual BOOL DestroyWindow();

  // Asks for the system's default processing of the message being handled.
  void Default() { m_bDefaultRequested = TRUE; }

  HWND m_hWnd = nullptr;

 protected:
  // Handles `message` through the message map. TRUE when a handler took it
  // (its value in *result), FALSE for the system's default processing.
  BOOL DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // Default handlers for the common map entries.
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();

 private:
  BOOL m_bDefaultRequested = FALSE;
};
