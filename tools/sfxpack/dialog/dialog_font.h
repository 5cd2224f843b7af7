// The installer's dialogs' font ("ＭＳ 明朝", 12 points) as the packager's
// machine can know it: on Windows the font itself as GDI makes it from the
// face the dialog names; elsewhere the glyph advances of a font file of that
// design read through FreeType (IPA Mincho; SFXPACK_DIALOG_FONT names
// another file, or "none"), or, where no such file is found, the widths of
// the two character classes of that fixed-pitch design: a single-byte
// character half the em, a double-byte one the whole em.
#pragma once

#include <memory>
#include <string>

namespace sfxpack {

// The dialogs' font size in points, and the screen's pixels per inch at the
// default system font size.
constexpr int kDialogFontPoints = 12;
// The face the dialog resources name (UTF-8).
constexpr const char* kDialogFontFace = u8"ＭＳ 明朝";
constexpr int kScreenDpi = 96;

class DialogFont {
 public:
  virtual ~DialogFont() = default;
  // The advance in pixels of one code page 932 character (1 or 2 bytes).
  virtual int Width(const std::string& cp932Char) const = 0;
  // Where the metrics come from, for the packager ("IPA明朝 (/usr/...)").
  virtual std::string Source() const = 0;

  int emPixels = 0;    // the font's em: the point size at kScreenDpi
  int lineHeight = 0;  // a drawn line's height (the text metric's height)

  // The dialog base units of a template in this font: the average width of
  // the 52 Latin letters, and the line height.
  int BaseUnitX() const;
  int BaseUnitY() const { return lineHeight; }
  // Dialog units to pixels, as MapDialogRect converts them.
  int XPixels(int dialogUnits) const;
  int YPixels(int dialogUnits) const;
};

// The widths of the two character classes at `emPixels`; `why` tells the
// packager why no font file is read.
std::unique_ptr<DialogFont> ClassWidthFont(int emPixels, const std::string& why);

// False in a build without FreeType (the Windows tools), where only the
// class widths are known.
extern const bool kHaveFreeType;

// The FreeType font of the file `path` at `emPixels`; null when the file is
// not a font FreeType reads (or this build has no FreeType).
std::unique_ptr<DialogFont> FreeTypeFont(const std::string& path, int emPixels);

// The dialogs' font as the system draws it (GDI, the Windows build); null
// where there is no such system or it cannot make the font.
std::unique_ptr<DialogFont> SystemDialogFont();

// The dialogs' font: SFXPACK_DIALOG_FONT's file ("none": the class widths),
// else the system's (Windows), else IPA Mincho where Debian's and other
// systems' packages put it, else the class widths.
std::unique_ptr<DialogFont> OpenDialogFont();

}  // namespace sfxpack
