// Word wrap as a static control draws its text (DrawText with DT_WORDBREAK
// and DT_EXPANDTABS, and the '&' prefix unless SS_NOPREFIX): a line ends at
// a line break (CR LF, CR or LF); a line wider than the box is broken after
// the last blank that fits, or before or after a double-byte character,
// or a half-width katakana, which may stand at either end of a line; the
// blanks at such a break are drawn on neither line (a tab is no place to
// break). A line with no such place before the box's edge is not broken
// there: it runs on to the next blank and is cut off at the edge. A line
// break at the very end of the text starts no line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sfxpack {

// The advance in pixels of one code page 932 character (1 or 2 bytes).
using CharWidth = std::function<int(const std::string& cp932Char)>;

struct WrapStyle {
  int boxWidth = 0;    // the control's client width in pixels
  int tabWidth = 0;    // DT_EXPANDTABS: a tab stop every this many pixels
  bool prefix = true;  // '&' marks the next character ("&&" draws one '&')
};

struct WrappedLine {
  std::string text;       // code page 932, as drawn ('&' prefixes taken out)
  int width = 0;          // pixels
  bool runsOver = false;  // a word wider than the box: cut off at its edge
  int sourceLine = 1;     // the line of the text (between line breaks) it is of
};

// The lines the control draws `cp932` in; an empty text draws none.
std::vector<WrappedLine> WrapText(const std::string& cp932, const WrapStyle& style,
                                  const CharWidth& width);

}  // namespace sfxpack
