// The dialogs' arithmetic: how many display lines a header text takes, and
// where the boxes, buttons and the window go once the title and description
// boxes are cut down (or grown) to those lines. Plain functions on pixel
// rectangles, so that native tests check what the Win32 dialogs apply.
#pragma once

// The number of display lines of a text: a new line starts at every '\n'
// and after every 60 bytes. Bytes are counted, so a double-byte character
// counts 2; the byte that opens a line counts as that line's first byte.
// An empty text is one line.
int CountTextLines(const char* text);

namespace ui {

// A window rectangle in pixels, right and bottom exclusive as in Win32.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// The lines one box is made for (the dialog templates size them for that).
constexpr int kTitleBoxLines = 3;
constexpr int kDescriptionBoxLines = 6;

// How much a box made for `capacity` lines of `height` pixels shrinks to
// show `lines` lines: (height / capacity) * (capacity - lines), with the
// division truncating. Negative when the text needs more lines: the box grows.
int BoxShrink(int height, int capacity, int lines);

// The main dialog: the child rectangles in the dialog's client coordinates,
// the window in screen coordinates.
struct MainDialogRects {
  Rect title;        // 1006
  Rect description;  // 1011
  Rect ok;           // IDOK
  Rect cancel;       // IDCANCEL
  Rect window;       // the dialog itself
};
// Where everything goes for a title of `titleLines` and a description of
// `descriptionLines` lines: the title box keeps its top and shrinks by c,
// the description box moves up c and shrinks by s, the buttons move up c + s
// and the window's bottom edge comes up by c + s.
MainDialogRects LayOutMainDialog(const MainDialogRects& created, int titleLines,
                                 int descriptionLines);

// The progress dialog, coordinates as above.
struct ProgressDialogRects {
  Rect title;   // 1006
  Rect status;  // 1015
  Rect file;    // 1012
  Rect bar;     // 1001
  Rect window;
};
// The title box shrinks by c; the status line, the file box and the bar
// move up c; the window's bottom edge comes up by c.
ProgressDialogRects LayOutProgressDialog(const ProgressDialogRects& created, int titleLines);

}  // namespace ui
