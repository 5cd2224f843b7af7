#include "kit/win32/cwnd.h"

BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

BOOL CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
  return MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::ScreenToClient(RECT* rect) const {
  // A RECT is its two corners in a row, as the system's own point calls take it.
  POINT* corners = reinterpret_cast<POINT*>(rect);
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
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
  // Across, then down: each RECT edge pair is {near, far} two LONGs apart.
  const LONG* a = &area.left;
  const LONG* w = &work.left;
  const LONG* m = &mine.left;
  int at[2];
  for (int i = 0; i < 2; ++i) {
    const int size = m[i + 2] - m[i];
    int start = (a[i] + a[i + 2]) / 2 - size / 2;
    // Keep the window on the work area.
    if (start + size > w[i + 2]) start = w[i + 2] - size;
    if (start < w[i]) start = w[i];
    at[i] = start;
  }
  const int left = at[0];
  const int top = at[1];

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
