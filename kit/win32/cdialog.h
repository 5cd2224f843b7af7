// CDialog: a dialog built on a dialog resource, modal (DoModal) or
// modeless (Create), with data exchange between members and controls and
// messages routed through the message maps.
#pragma once

#include "platform/win32/windows_api.h"

#include "kit/cstring.h"
#include "kit/win32/cwnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls into members; FALSE: members into controls
};

// The text of control `id` and `value`, in the direction of the exchange.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// Attaches `control` to the dialog's control `id` at the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
  ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog modally; the code given to EndDialog, or -1 when the
  // dialog could not be created.
  virtual INT_PTR DoModal();
  // Creates the dialog modeless, owned by `parent`; FALSE when it fails.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }
  // TRUE: takes the controls' contents into the members; FALSE: puts the
  // members into the controls.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  DECLARE_MESSAGE_MAP(CDialog)

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The program's module, whose resources the dialogs are built from.
HINSTANCE AfxGetInstanceHandle();
