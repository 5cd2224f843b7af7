// Between the window kit's rectangles and the layout's: where a dialog's
// controls and the dialog itself are, and moving them there.
#pragma once

#include "platform/win32/windows_api.h"

#include "kit/win32/cdialog.h"
#include "kit/win32/cwnd.h"
#include "ui/layout.h"

// Both dialogs lay out four controls and then the window itself: their
// rectangle sets are five rectangles in a row, controls first.
constexpr int kLaidOutControls = 4;
static_assert(sizeof(ui::MainDialogRects) == (kLaidOutControls + 1) * sizeof(ui::Rect),
              "the main dialog's rectangles are five in a row");
static_assert(sizeof(ui::ProgressDialogRects) == (kLaidOutControls + 1) * sizeof(ui::Rect),
              "the progress dialog's rectangles are five in a row");

// Reads the controls `ids`, in that order, then the window: one out of line
// copy of the calls for both dialogs.
void ReadDialogRects(const CWnd& dialog, const int (&ids)[kLaidOutControls], ui::Rect* rects);

// Moves the controls `ids`, in that order, then the window to `rects`, shows
// the dialog's data and centres it.
void ApplyDialogRects(CDialog& dialog, const int (&ids)[kLaidOutControls], const ui::Rect* rects);
