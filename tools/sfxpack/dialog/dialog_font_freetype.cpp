// The dialogs' font read from a font file through FreeType: each
// character's advance as the hinted glyph has it at the em in pixels, and
// the line height from the font's Windows ascent and descent, each scaled
// to pixels and rounded, as the text metrics give them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <map>

#include "tools/sfxpack/dialog/dialog_font.h"
#include "tools/sfxpack/text/text_cp932.h"

namespace sfxpack {

const bool kHaveFreeType = true;

namespace {

class FreeTypeDialogFont : public DialogFont {
 public:
  FreeTypeDialogFont(FT_Library library, FT_Face face, std::string path)
      : library_(library), face_(face), path_(std::move(path)) {}
  ~FreeTypeDialogFont() override {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }

  int Width(const std::string& ch) const override {
    auto known = widths_.find(ch);
    if (known != widths_.end()) return known->second;
    const int width = Measure(ch);
    widths_[ch] = width;
    return width;
  }

  std::string Source() const override {
    std::string name = face_->family_name ? face_->family_name : "?";
    return name + " (" + path_ + ", read through FreeType)";
  }

 private:
  int Measure(const std::string& ch) const {
    // A character the font lacks is drawn by another font of the system;
    // the class width stands in for it.
    const int classWidth = ch.size() == 2 ? emPixels : emPixels / 2;
    std::string utf8;
    uint32_t codePoint = 0;
    if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
      codePoint = static_cast<unsigned char>(ch[0]);
    } else if (!CharFromCp932(ch, &utf8) || DecodeUtf8(utf8, 0, &codePoint) != utf8.size()) {
      return classWidth;
    }
    const FT_UInt glyph = FT_Get_Char_Index(face_, codePoint);
    if (glyph == 0 || FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0) return classWidth;
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
  }

  FT_Library library_;
  FT_Face face_;
  std::string path_;
  mutable std::map<std::string, int> widths_;
};

int Scaled(int fontUnits, int em, int unitsPerEm) {
  return (fontUnits * em + unitsPerEm / 2) / unitsPerEm;
}

}  // namespace

std::unique_ptr<DialogFont> FreeTypeFont(const std::string& path, int emPixels) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (path.empty() || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  auto font = std::make_unique<FreeTypeDialogFont>(library, face, path);
  font->emPixels = emPixels;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const int upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  if (os2 && os2->version != 0xFFFF) {
    font->lineHeight =
        Scaled(os2->usWinAscent, emPixels, upem) + Scaled(os2->usWinDescent, emPixels, upem);
  } else {
    font->lineHeight = static_cast<int>((face->size->metrics.height + 32) >> 6);
  }
  return font;
}

}  // namespace sfxpack
