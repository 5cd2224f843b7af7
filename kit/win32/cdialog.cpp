#include "kit/win32/cdialog.h"

#include <cstring>


HINSTANCE AfxGetInstanceHandle() { return ::GetModuleHandleA(nullptr); }

// The control's text moves by WM_GETTEXT and WM_SETTEXT, as the dialog
// item functions do it (one import fewer for each of them in the stub).
void DDX_Text(CDataExchange* pDX, int id, CString& value) {
  HWND control = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
  if (control == nullptr) {
    if (pDX->m_bSaveAndValidate) value.Empty();
    return;
  }
  if (pDX->m_bSaveAndValidate) {
    // Read into the string's own bytes, then cut to what the control gave.
    const int length = static_cast<int>(::SendMessageA(control, WM_GETTEXTLENGTH, 0, 0));
    char* bytes = value.GetBufferSetLength(length);
    bytes[0] = '\0';
    ::SendMessageA(control, WM_GETTEXT, static_cast<WPARAM>(length) + 1,
                   reinterpret_cast<LPARAM>(bytes));
    value.GetBufferSetLength(static_cast<int>(std::strlen(bytes)));
  } else {
    ::SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
  }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
  if (control.m_hWnd == nullptr) control.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::~CDialog() {
  // A modeless dialog whose window is still there goes with its object.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    ::SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    ::DestroyWindow(m_hWnd);
  }
  m_hWnd = nullptr;
}

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  INT_PTR result = ::DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_nIDTemplate),
                                     parent, DialogProc, reinterpret_cast<LPARAM>(this));
  m_hWnd = nullptr;
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  HWND owner = parent != nullptr ? parent->m_hWnd : nullptr;
  HWND window = ::CreateDialogParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(templateId), owner,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
  return window != nullptr;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    ::SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->m_hWnd = window;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, DWLP_USER, 0);
    self->m_hWnd = nullptr;
    return FALSE;
  }

  LRESULT result = 0;
  if (!self->DispatchThroughMap(message, wParam, lParam, &result)) return FALSE;
  // These messages take the procedure's return value as their result; the
  // rest take it from DWLP_MSGRESULT.
  if (message == WM_QUERYDRAGICON || message == WM_CTLCOLORDLG ||
      message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
    return static_cast<INT_PTR>(result);
  }
  ::SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
  return TRUE;
}
