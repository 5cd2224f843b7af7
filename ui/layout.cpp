#include "ui/layout.h"

namespace {

constexpr int kLineBytes = 60;

// Moves `r` up by `dy` pixels (down when negative), same size.
void Raise(ui::Rect& r, int dy) {
  r.top -= dy;
  r.bottom -= dy;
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

// Each rectangle starts as it was made and changes only where it must: a box
// that keeps its top and shrinks by n has its bottom come up by n.
MainDialogRects LayOutMainDialog(const MainDialogRects& created, int titleLines,
                                 int descriptionLines) {
  MainDialogRects out = created;
  const int c = BoxShrink(created.title.Height(), kTitleBoxLines, titleLines);
  out.title.bottom -= c;

  const int s = BoxShrink(created.description.Height(), kDescriptionBoxLines, descriptionLines);
  const int g = c + s;
  // Up c, then s less high.
  out.description.top -= c;
  out.description.bottom -= g;

  Raise(out.ok, g);
  Raise(out.cancel, g);
  out.window.bottom -= g;
  return out;
}

ProgressDialogRects LayOutProgressDialog(const ProgressDialogRects& created, int titleLines) {
  ProgressDialogRects out = created;
  const int c = BoxShrink(created.title.Height(), kTitleBoxLines, titleLines);
  out.title.bottom -= c;
  Raise(out.status, c);
  Raise(out.file, c);
  Raise(out.bar, c);
  out.window.bottom -= c;
  return out;
}

}  // namespace ui
