/*
 * Chooses the font that dialog text is measured with and converts dialog units to pixels from its
 * letter widths. OpenDialogFont tries the environment setting, the system's font and known files
 * in turn, and falls back to fixed widths per character class, so callers get a font in every
 * case.
 */
#include "tools/sfxpack/dialog/dialog_font.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace sfxpack {

namespace {

// Multiplies in 64 bits and rounds halves up, for non-negative values: 5 * 6 / 4 is 7.5 and gives
// 8.
int MulDiv(int a, int b, int c) { return static_cast<int>((int64_t{a} * b + c / 2) / c); }

class ClassWidths : public DialogFont {
 public:
  ClassWidths(int em, std::string why) : why_(std::move(why)) {
    emPixels = em;
    lineHeight = em;
  }
  int Width(const std::string& ch) const override {
    // `ch` is one character in its code page bytes, so two bytes mean full width. An em of 15
    // gives 15 and 7.
    return ch.size() == 2 ? emPixels : emPixels / 2;
  }
  std::string Source() const override {
    return why_ + ": the widths of the two character classes (single-byte " +
           std::to_string(emPixels / 2) + ", double-byte " + std::to_string(emPixels) + " pixels)";
  }

 private:
  std::string why_;
};

// Where packages put IPA Mincho (Debian's and Ubuntu's fonts-ipafont-mincho,
// Fedora's ipa-mincho-fonts, the font's own archive unpacked by hand).
const char* const kKnownPaths[] = {
    "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
    "/usr/share/fonts/truetype/ipafont-mincho/ipam.ttf",
    "/usr/share/fonts/ipa-mincho/ipam.ttf",
    "/usr/share/fonts/ipa-mincho-fonts/ipam.ttf",
    "/usr/local/share/fonts/ipam.ttf",
    "C:\\Windows\\Fonts\\ipam.ttf",
};

}  // namespace

int DialogFont::BaseUnitX() const {
  // The average width of the letters, rounded, as the system takes it for
  // the dialog base units.
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  int total = 0;
  for (int i = 0; i < 52; ++i) total += Width(std::string(1, kLetters[i]));
  // Dividing by 26 leaves twice the average, which + 1 and / 2 then round: a total of 390 gives
  // 15, then 8.
  return (total / 26 + 1) / 2;
}

int DialogFont::XPixels(int dialogUnits) const { return MulDiv(dialogUnits, BaseUnitX(), 4); }

int DialogFont::YPixels(int dialogUnits) const { return MulDiv(dialogUnits, BaseUnitY(), 8); }

std::unique_ptr<DialogFont> ClassWidthFont(int emPixels, const std::string& why) {
  return std::make_unique<ClassWidths>(emPixels, why);
}

std::unique_ptr<DialogFont> OpenDialogFont() {
  const int em = MulDiv(kDialogFontPoints, kScreenDpi, 72);
  // A setting ends the search: if its file cannot be read, the class widths are used and the
  // reason names the path, instead of another font being taken silently.
  if (const char* setting = std::getenv("SFXPACK_DIALOG_FONT")) {
    const std::string path = setting;
    if (path == "none") return ClassWidthFont(em, "SFXPACK_DIALOG_FONT=none");
    if (auto font = FreeTypeFont(path, em)) return font;
    return ClassWidthFont(em, "SFXPACK_DIALOG_FONT=" + path + " is no font FreeType reads");
  }
  if (auto font = SystemDialogFont()) return font;
  for (const char* path : kKnownPaths) {
    std::error_code ec;
    // With `ec` a path that cannot be examined is passed over without an exception.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (auto font = FreeTypeFont(path, em)) return font;
  }
  return ClassWidthFont(em, kHaveFreeType ? "no font file of the design found"
                                          : "this build reads no font files (no FreeType)");
}

}  // namespace sfxpack
