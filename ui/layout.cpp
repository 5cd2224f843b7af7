#include "ui/layout.h"

namespace {

constexpr int kLineBytes = 60;

// The same rectangle `dy` pixels lower (higher when negative), same size.
ui::Rect MovedDown(const ui::Rect& r, int dy) {
  return ui::Rect{r.left, r.top + dy, r.right, r.bottom + dy};
}

// The same top-left corner and width, `shrink` pixels less high.
ui::Rect Shortened(const ui::Rect& r, int shrink) {
  return ui::Rect{r.left, r.top, r.right, r.top + (r.Height() - shrink)};
}

}  // namespace

int CountTextLines(const char* text) {
  int lines = 1;
  int column = 0;
  if (text == nullptr) return lines;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '\n' || column == kLineBytes) {
      column = 0;
      ++lines;
    }
    ++column;
  }
  return lines;
}

namespace ui {

int BoxShrink(int height, int capacity, int lines) {
  // C++ integer division truncates toward zero, as the layout requires.
  return (height / capacity) * (capacity - lines);
}

MainDialogRects LayOutMainDialog(const MainDialogRects& created, int titleLines,
                                 int descriptionLines) {
  MainDialogRects out;
  const int c = BoxShrink(created.title.Height(), kTitleBoxLines, titleLines);
  out.title = Shortened(created.title, c);

  const int s = BoxShrink(created.description.Height(), kDescriptionBoxLines, descriptionLines);
  out.description = Shortened(MovedDown(created.description, -c), s);

  const int g = c + s;
  out.ok = MovedDown(created.ok, -g);
  out.cancel = MovedDown(created.cancel, -g);

  out.window = created.window;
  out.window.bottom = created.window.bottom - g;
  return out;
}

ProgressDialogRects LayOutProgressDialog(const ProgressDialogRects& created, int titleLines) {
  ProgressDialogRects out;
  const int c = BoxShrink(created.title.Height(), kTitleBoxLines, titleLines);
  out.title = Shortened(created.title, c);
  out.status = MovedDown(created.status, -c);
  out.file = MovedDown(created.file, -c);
  out.bar = MovedDown(created.bar, -c);
  out.window = created.window;
  out.window.bottom = created.window.bottom - c;
  return out;
}

}  // namespace ui
