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

namespace {

// Where a window `size` pixels long starts on one axis, centred on the
// `area` edges {near, far} and kept on the `work` edges; the far edge of a
// RECT is two LONGs after its near edge. Out of line: both axes share it.
__attribute__((noinline)) int CenteredStart(const LONG* area, const LONG* work, int size) {
  int start = (area[0] + area[2]) / 2 - size / 2;
  // Keep the window on the work area.
  if (start + size > work[2]) start = work[2] - size;
  if (start < work[0]) start = work[0];
  return start;
}

}  // namespace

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
  const int left = CenteredStart(&area.left, &work.left, mine.right - mine.left);
  const int top = CenteredStart(&area.top, &work.top, mine.bottom - mine.top);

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
