#include "kit/win32/cwnd.h"

BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

BOOL CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
  return MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::ScreenToClient(RECT* rect) const {
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
  rect->left = corners[0].x;
  rect->top = corners[0].y;
  rect->right = corners[1].x;
  rect->bottom = corners[1].y;
}

void CWnd::CenterWindow(CWnd* alternate) {
  RECT area;
  HWND center = alternate != nullptr ? alternate->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  if (center != nullptr && (!::IsWindowVisible(center) || ::IsIconic(center))) center = nullptr;
  RECT work;
  if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work.left = 0;
    work.top = 0;
    work.right = ::GetSystemMetrics(SM_CXSCREEN);
    work.bottom = ::GetSystemMetrics(SM_CYSCREEN);
  }
  if (center != nullptr) {
    ::GetWindowRect(center, &area);
  } else {
    area = work;
  }

  RECT mine;
  ::GetWindowRect(m_hWnd, &mine);
  const int width = mine.right - mine.left;
  const int height = mine.bottom - mine.top;
  int left = (area.left + area.right) / 2 - width / 2;
  int top = (area.top + area.bottom) / 2 - height / 2;

  // Keep the window on the work area.
  if (left + width > work.right) left = work.right - width;
  if (left < work.left) left = work.left;
  if (top + height > work.bottom) top = work.bottom - height;
  if (top < work.top) top = work.top;

  ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  BOOL ok = ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  return ok;
}

BOOL CWnd::DispatchThroughMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const MessageMapEntry* e =
      FindMessageEntry(message, HIWORD(wParam), LOWORD(wParam));
  if (e == nullptr) return FALSE;

  const BOOL outerRequest = m_bDefaultRequested;
  m_bDefaultRequested = FALSE;
  *result = e->thunk(this, wParam, lParam);
  const BOOL wantsDefault = m_bDefaultRequested;
  m_bDefaultRequested = outerRequest;
  return !wantsDefault;
}

void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

void CWnd::OnPaint() { Default(); }
