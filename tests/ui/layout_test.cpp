#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ui::Rect;

TEST(CountTextLines, CountsBytesSixtyToALine) {
  struct Case {
    const char* name;
    std::string text;
    int lines;
  } const cases[] = {
      {"empty", "", 1},
      {"59 bytes", std::string(59, 'a'), 1},
      {"60 bytes", std::string(60, 'a'), 1},
      {"61 bytes", std::string(61, 'a'), 2},
      {"120 bytes", std::string(120, 'a'), 2},
      {"121 bytes", std::string(121, 'a'), 3},
      {"60 bytes, CR LF, more", std::string(60, 'a') + "\r\nb", 3},
      {"59 bytes, CR LF, more", std::string(59, 'a') + "\r\nb", 2},
      {"ends with CR LF", "abc\r\n", 2},
      {"LF alone", "a\nb", 2},
      {"leading LF", "\nb", 2},
      {"two LFs", "a\n\nb", 3},
      // 30 double-byte characters are 60 bytes; the 31st opens a new line.
      {"30 full-width", [] { std::string s; for (int i = 0; i < 30; ++i) s += "１"; return s; }(), 1},
      {"31 full-width", [] { std::string s; for (int i = 0; i < 31; ++i) s += "１"; return s; }(), 2},
      // The title placeholder: 90 full-width digits fill exactly three lines.
      {"90 full-width", [] { std::string s; for (int i = 0; i < 90; ++i) s += "２"; return s; }(), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountTextLines(c.text.c_str()), c.lines) << c.name;
  }
}

TEST(CountTextLines, ByteAboveSevenBitsIsNotANewline) {
  // 0x8A as a second byte is not 0x0A; only the byte value 0x0A counts.
  EXPECT_EQ(CountTextLines("\x8a\x8a\x8a"), 1);
}

// The main dialog as created at one pixel scale: the title box 54 pixels
// high (three 18-pixel lines), the description box 100 (six of 16, plus 4).
ui::MainDialogRects CreatedMainDialog() {
  ui::MainDialogRects r;
  r.title = Rect{10, 10, 492, 64};
  r.description = Rect{10, 70, 492, 170};
  r.ok = Rect{132, 248, 232, 278};
  r.cancel = Rect{268, 248, 368, 278};
  r.window = Rect{100, 80, 606, 380};
  return r;
}

// The title box gives c = 18 * (3 - title lines) pixels (18 per line), the
// description box s = 16 * (6 - description lines) (100 / 6 = 16 per line,
// the 4 left over stay): the description moves up by c and its bottom by
// c + s, the buttons and the window's bottom by c + s.
TEST(MainDialogLayout, BoxesGiveOrTakeWholeLinesAndTheRestMoves) {
  const ui::MainDialogRects made = CreatedMainDialog();
  struct Case {
    const char* name;
    int titleLines, descriptionLines;
    Rect title, description, ok, cancel, window;
  } const cases[] = {
      {"one title line, six description lines: up 36", 1, 6, {10, 10, 492, 28},
       {10, 34, 492, 134}, {132, 212, 232, 242}, {268, 212, 368, 242}, {100, 80, 606, 344}},
      {"three and six: nothing moves", 3, 6, made.title, made.description, made.ok, made.cancel,
       made.window},
      {"five title lines: the box grows 36 and the rest moves down", 5, 6, {10, 10, 492, 100},
       {10, 106, 492, 206}, {132, 284, 232, 314}, {268, 284, 368, 314}, {100, 80, 606, 416}},
      // s = 64: the description keeps 2 * 16 + 4 pixels.
      {"two description lines keep the remainder pixels", 3, 2, made.title, {10, 70, 492, 106},
       {132, 184, 232, 214}, {268, 184, 368, 214}, {100, 80, 606, 316}},
      // c = 36, s = 80: 116 in all.
      {"one line each: both shrink", 1, 1, {10, 10, 492, 28}, {10, 34, 492, 54},
       {132, 132, 232, 162}, {268, 132, 368, 162}, {100, 80, 606, 264}},
      {"seven description lines grow by one line", 3, 7, made.title, {10, 70, 492, 186},
       {132, 264, 232, 294}, {268, 264, 368, 294}, {100, 80, 606, 396}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::MainDialogRects out = ui::LayOutMainDialog(made, c.titleLines, c.descriptionLines);
    EXPECT_EQ(out.title, c.title);
    EXPECT_EQ(out.description, c.description);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.cancel, c.cancel);
    EXPECT_EQ(out.window, c.window);
  }
}

TEST(BoxShrink, TruncatesTheDivision) {
  EXPECT_EQ(ui::BoxShrink(54, 3, 1), 36);
  EXPECT_EQ(ui::BoxShrink(55, 3, 1), 36);  // 55 / 3 = 18
  EXPECT_EQ(ui::BoxShrink(56, 3, 3), 0);
  EXPECT_EQ(ui::BoxShrink(54, 3, 5), -36);
  EXPECT_EQ(ui::BoxShrink(5, 6, 1), 0);  // a box smaller than its lines does not move
}

ui::ProgressDialogRects CreatedProgressDialog() {
  ui::ProgressDialogRects r;
  r.title = Rect{14, 14, 504, 68};
  r.status = Rect{14, 78, 504, 98};
  r.file = Rect{14, 108, 504, 130};
  r.bar = Rect{14, 140, 504, 162};
  r.window = Rect{200, 150, 724, 336};
  return r;
}

TEST(ProgressDialogLayout, OneTitleLineMovesEverythingUp36) {
  const ui::ProgressDialogRects out = ui::LayOutProgressDialog(CreatedProgressDialog(), 1);
  EXPECT_EQ(out.title, (Rect{14, 14, 504, 32}));
  EXPECT_EQ(out.status, (Rect{14, 42, 504, 62}));
  EXPECT_EQ(out.file, (Rect{14, 72, 504, 94}));
  EXPECT_EQ(out.bar, (Rect{14, 104, 504, 126}));
  EXPECT_EQ(out.window, (Rect{200, 150, 724, 300}));
}

TEST(ProgressDialogLayout, ThreeLinesMoveNothingFiveGrow) {
  const ui::ProgressDialogRects made = CreatedProgressDialog();
  const ui::ProgressDialogRects same = ui::LayOutProgressDialog(made, 3);
  EXPECT_EQ(same.title, made.title);
  EXPECT_EQ(same.bar, made.bar);
  EXPECT_EQ(same.window, made.window);

  const ui::ProgressDialogRects grown = ui::LayOutProgressDialog(made, 5);
  EXPECT_EQ(grown.title, (Rect{14, 14, 504, 104}));
  EXPECT_EQ(grown.status.top, 78 + 36);
  EXPECT_EQ(grown.file.top, 108 + 36);
  EXPECT_EQ(grown.bar, (Rect{14, 176, 504, 198}));
  EXPECT_EQ(grown.window, (Rect{200, 150, 724, 372}));
}

}  // namespace
