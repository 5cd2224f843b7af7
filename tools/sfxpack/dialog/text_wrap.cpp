#include "tools/sfxpack/dialog/text_wrap.h"

#include "text/path_text.h"

namespace sfxpack {

namespace {

// One drawn character of a line of the text.
struct Glyph {
  std::string bytes;
  bool blank = false;
  bool tab = false;
  bool doubleByte = false;
  bool wide = false;  // a double-byte or half-width katakana character
  int width = 0;      // 0 for a tab: its width depends on where it stands
};

// The characters of one line (between line breaks), '&' prefixes resolved.
std::vector<Glyph> GlyphsOf(const std::string& line, const WrapStyle& style,
                            const CharWidth& width) {
  std::vector<Glyph> glyphs;
  for (size_t i = 0; i < line.size();) {
    if (style.prefix && line[i] == '&') {
      ++i;  // "&x" draws x underlined, "&&" one '&'; a last '&' draws nothing
      if (i >= line.size()) break;
    }
    const size_t n = pathtext::CharLength(line.c_str() + i);
    Glyph g;
    g.bytes = line.substr(i, n);
    g.blank = g.bytes == " ";
    g.tab = g.bytes == "\t";
    g.doubleByte = n == 2;
    const unsigned char lead = static_cast<unsigned char>(g.bytes[0]);
    g.wide = g.doubleByte || (lead >= 0xA1 && lead <= 0xDF);
    if (!g.tab) g.width = width(g.bytes);
    glyphs.push_back(g);
    i += n;
  }
  return glyphs;
}

int AdvanceAt(const Glyph& g, int x, const WrapStyle& style) {
  if (!g.tab) return g.width;
  if (style.tabWidth <= 0) return 0;
  return (x / style.tabWidth + 1) * style.tabWidth - x;
}

// Breaks the glyphs of one text line into drawn lines.
// `beforeLineBreak`: a line break follows the glyphs.
void WrapLine(const std::vector<Glyph>& glyphs, int sourceLine, bool beforeLineBreak,
              const WrapStyle& style, std::vector<WrappedLine>* out) {
  size_t start = 0;
  for (;;) {
    int x = 0;
    size_t i = start;
    bool canBreak = false;  // the line may end before glyph lastBreak
    size_t lastBreak = start;
    bool overflow = false;
    for (; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      // Before a blank (even the line's first, which leaves an empty
      // line), and between a wide character and any other.
      if (g.blank || (i > start && (g.wide || glyphs[i - 1].wide))) {
        canBreak = true;
        lastBreak = i;
      }
      const int w = AdvanceAt(g, x, style);
      if (x + w > style.boxWidth && !g.blank) {
        overflow = true;
        break;
      }
      x += w;
    }
    size_t end = i;
    bool runsOver = false;
    if (overflow) {
      if (canBreak) {
        end = lastBreak;
      } else {
        // No place to break before the edge: the line runs on to the next
        // blank (a wide character after the edge does not end it) and is
        // cut off at the box's edge.
        runsOver = true;
        end = start + 1;
        while (end < glyphs.size() && !glyphs[end].blank) ++end;
      }
    }
    // The blanks at the end of a drawn line are not drawn.
    size_t drawnEnd = end;
    if (overflow)
      while (drawnEnd > start && glyphs[drawnEnd - 1].blank) --drawnEnd;
    WrappedLine line;
    line.sourceLine = sourceLine;
    line.runsOver = runsOver;
    int lx = 0;
    for (size_t k = start; k < drawnEnd; ++k) {
      line.text += glyphs[k].bytes;
      lx += AdvanceAt(glyphs[k], lx, style);
    }
    line.width = lx;
    out->push_back(line);
    if (!overflow) return;
    start = end;
    while (start < glyphs.size() && glyphs[start].blank) ++start;
    if (start >= glyphs.size()) {
      // A line that ran on to the end (or to blanks before it) leaves the
      // line break that follows a line of its own.
      if (runsOver && beforeLineBreak) {
        WrappedLine empty;
        empty.sourceLine = sourceLine;
        out->push_back(empty);
      }
      return;
    }
  }
}

}  // namespace

std::vector<WrappedLine> WrapText(const std::string& cp932, const WrapStyle& style,
                                  const CharWidth& width) {
  std::vector<WrappedLine> out;
  if (cp932.empty()) return out;  // nothing is drawn
  int sourceLine = 1;
  size_t begin = 0;
  for (;;) {
    // A line break is CR LF, CR or LF; a double-byte character's second
    // byte is never 0x0D or 0x0A, so the bytes can be searched directly.
    size_t end = cp932.find_first_of("\r\n", begin);
    const std::string line = cp932.substr(begin, end == std::string::npos ? end : end - begin);
    WrapLine(GlyphsOf(line, style, width), sourceLine, end != std::string::npos, style, &out);
    if (end == std::string::npos) break;
    begin = end + (cp932.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (begin == cp932.size()) break;  // a last line break starts no line
    ++sourceLine;
  }
  return out;
}

}  // namespace sfxpack
