/*
 * Works out how the main dialog's title and description will look, and reports on it.
 * LayOutDialogText turns dialog units into pixels, wraps each text in its box and adds up the
 * dialog's size; CheckDialogText and PrintDialogText then read that DialogTextLayout without
 * measuring again. Each box carries two line counts that may differ: the lines really drawn and
 * the lines the box is sized for. Text that is cut off comes from that difference.
 */
#include "tools/sfxpack/dialog/dialog_text.h"

#include "tools/sfxpack/text/text_cp932.h"
#include "ui/layout.h"

namespace sfxpack {

namespace {

// DT_EXPANDTABS puts a tab stop every eight average character widths.
constexpr int kTabStopChars = 8;

// The drawn lines come from WrapText with the font's widths, while boxLines is CountTextLines' own
// count, made without the font. The box is sized by the second count, so replacing it with
// lines.size() would hide the lines that get cut off.
BoxText LayOutBox(const std::string& text, const WrapStyle& style, const DialogFont& font,
                  int boxHeight, int capacity) {
  BoxText box;
  box.lines = WrapText(text, style, [&font](const std::string& ch) { return font.Width(ch); });
  box.boxLines = CountTextLines(text.c_str());
  const int shrink = ui::BoxShrink(boxHeight, capacity, box.boxLines);
  // A negative shrink makes the box taller. The sunken edge is taken off at top and bottom: an
  // unshrunk box of 100 pixels has 98 inside, which at 16 pixels a line shows 98 / 16 = 6 whole
  // lines.
  box.clientHeight = boxHeight - shrink - 2 * kSunkenEdgePixels;
  return box;
}

// Line numbers count from 1 and last must not be below first; both callers ask for shown + 1 to
// drawn only when drawn > shown.
std::string LineRange(int first, int last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// Adds warnings, no errors: first for each source line that is wrapped or holds a word that is too
// wide, then one for the lines below the box's lower edge.
void CheckBox(const BoxText& box, int lineHeight, int boxWidth, bool title,
              std::vector<LayoutMessage>* out) {
  // Each line of the text that the box wraps.
  for (size_t i = 0; i < box.lines.size();) {
    // The pieces of one source line stand next to each other, so a run of equal sourceLine values
    // is that whole line, and the outer loop moves on by the run's length.
    const int source = box.lines[i].sourceLine;
    size_t n = 0;
    while (i + n < box.lines.size() && box.lines[i + n].sourceLine == source) ++n;
    if (n > 1)
      out->push_back({false, title,
                      "line " + std::to_string(source) + " is wider than the box (" +
                          std::to_string(boxWidth) + " pixels) and is wrapped into " +
                          std::to_string(n) + " lines"});
    for (size_t k = i; k < i + n; ++k)
      if (box.lines[k].runsOver)
        out->push_back({false, title,
                        "line " + std::to_string(source) + " holds a word " +
                            std::to_string(box.lines[k].width) +
                            " pixels wide, wider than the box (" + std::to_string(boxWidth) +
                            "): the dialog does not break it and cuts it off at the edge"});
    i += n;
  }
  const int drawn = static_cast<int>(box.lines.size());
  const int shown = box.ShownLines(lineHeight);
  if (drawn > shown)
    out->push_back({false, title,
                    "the dialog draws " + std::to_string(drawn) + " lines but makes the box for " +
                        std::to_string(box.boxLines) + " (it counts 60 bytes a line): " +
                        LineRange(shown + 1, drawn) + " cut off"});
}

}  // namespace

DialogTextLayout LayOutDialogText(const package::HeaderTexts& texts, const DialogFont& font) {
  DialogTextLayout layout;
  layout.fontSource = font.Source();
  layout.lineHeight = font.lineHeight;
  layout.baseUnitX = font.BaseUnitX();
  layout.baseUnitY = font.BaseUnitY();
  // With a horizontal base unit of 8, the 241 units are 482 pixels, and 480 remain inside the two
  // edges.
  layout.boxWidth = font.XPixels(kTextBoxWidthUnits) - 2 * kSunkenEdgePixels;

  WrapStyle style;
  style.boxWidth = layout.boxWidth;
  style.tabWidth = kTabStopChars * font.Width("x");
  style.prefix = true;
  const int titleHeight = font.YPixels(kTitleBoxHeightUnits);
  const int descriptionHeight = font.YPixels(kDescriptionBoxHeightUnits);
  layout.title = LayOutBox(texts.title, style, font, titleHeight, ui::kTitleBoxLines);
  layout.description =
      LayOutBox(texts.description, style, font, descriptionHeight, ui::kDescriptionBoxLines);

  // BoxShrink counts what is taken away, so its sign is turned here: two boxes that shrink by -16
  // and 10 make the dialog 6 pixels higher.
  const int grow =
      -ui::BoxShrink(titleHeight, ui::kTitleBoxLines, layout.title.boxLines) -
      ui::BoxShrink(descriptionHeight, ui::kDescriptionBoxLines, layout.description.boxLines);
  layout.windowWidth = font.XPixels(kMainDialogWidthUnits) + 2 * kDialogFramePixels;
  layout.windowHeight = font.YPixels(kMainDialogHeightUnits) + 2 * kDialogFramePixels + grow;
  return layout;
}

std::vector<LayoutMessage> CheckDialogText(const DialogTextLayout& layout) {
  std::vector<LayoutMessage> out;
  CheckBox(layout.title, layout.lineHeight, layout.boxWidth, true, &out);
  CheckBox(layout.description, layout.lineHeight, layout.boxWidth, false, &out);
  // The height is the text's that grows the dialog most.
  const bool title = layout.title.boxLines - ui::kTitleBoxLines >
                     layout.description.boxLines - ui::kDescriptionBoxLines;
  // One height message at most is added: 601 pixels give the error, 481 to 600 the warning, 480
  // none. On a tie between the texts the message goes to the description.
  const std::string height =
      "the main dialog is " + std::to_string(layout.windowHeight) + " pixels high";
  // Messages are UTF-8 (u8""): the sources are compiled to code page 932.
  if (layout.windowHeight > kScreenHeight)
    out.push_back({true, title,
                   height + u8": on an 800 x 600 screen its buttons 解凍 and 中止 are off the "
                            "screen (make the text shorter)"});
  else if (layout.windowHeight > kSmallScreenHeight)
    out.push_back({false, title,
                   height + ": taller than a 640 x 480 screen, where its buttons are off the "
                            "screen"});
  return out;
}

void PrintDialogText(const DialogTextLayout& layout, std::ostream& out) {
  out << "main dialog: " << layout.windowWidth << " x " << layout.windowHeight << " pixels; font "
      << layout.fontSource << ", " << layout.lineHeight << " pixels a line, dialog base units "
      << layout.baseUnitX << " x " << layout.baseUnitY << "; text boxes " << layout.boxWidth
      << " pixels wide\n";
  // The entries refer to the boxes in layout, so no lines are copied.
  const struct {
    const char* name;
    const BoxText& box;
  } boxes[] = {{"title", layout.title}, {"description", layout.description}};
  for (const auto& b : boxes) {
    const int drawn = static_cast<int>(b.box.lines.size());
    const int shown = b.box.ShownLines(layout.lineHeight);
    out << b.name << ": " << drawn << (drawn == 1 ? " line" : " lines") << " in a box for "
        << b.box.boxLines << (drawn > shown ? ", " + LineRange(shown + 1, drawn) + " cut off" : "")
        << "\n";
    // Lines that fit are marked "|", those cut off "x".
    for (int i = 0; i < drawn; ++i)
      out << (i < shown ? "  | " : "  x ") << Cp932ToUtf8(b.box.lines[i].text) << "\n";
  }
}

}  // namespace sfxpack
