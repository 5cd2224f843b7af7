// The dialogs' font as the system itself draws it (the Windows build):
// the face the dialog resource names, made by GDI as the dialog manager
// makes a template's font (its point size at the screen's pixels per inch,
// the default character set), measured on the screen's device context. On
// Windows the prediction is then the real font's, and under Wine it is the
// font Wine draws the dialog with.
#include <windows.h>

#include <map>

#include "tools/sfxpack/dialog/dialog_font.h"

namespace sfxpack {

namespace {

std::wstring Wide(UINT codePage, const std::string& text) {
  wchar_t buffer[64];
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), buffer,
                                    64);
  return n > 0 ? std::wstring(buffer, static_cast<size_t>(n)) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  char buffer[256];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), buffer,
                                    256, nullptr, nullptr);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

class GdiDialogFont : public DialogFont {
 public:
  GdiDialogFont(HDC dc, HFONT font, HGDIOBJ old) : dc_(dc), font_(font), old_(old) {}
  ~GdiDialogFont() override {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }

  int Width(const std::string& ch) const override {
    auto known = widths_.find(ch);
    if (known != widths_.end()) return known->second;
    const std::wstring wide = Wide(932, ch);
    SIZE size = {};
    const int width = !wide.empty() && GetTextExtentPoint32W(dc_, wide.data(),
                                                             static_cast<int>(wide.size()), &size)
                          ? static_cast<int>(size.cx)
                          : (ch.size() == 2 ? emPixels : emPixels / 2);
    widths_[ch] = width;
    return width;
  }

  std::string Source() const override {
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, face);
    return std::string(kDialogFontFace) + " as the system draws it (GDI: " + Utf8(face) + ", " +
           std::to_string(emPixels) + " pixels to the em)";
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
  mutable std::map<std::string, int> widths_;
};

}  // namespace

std::unique_ptr<DialogFont> SystemDialogFont() {
  HDC screen = GetDC(nullptr);
  if (!screen) return nullptr;
  HDC dc = CreateCompatibleDC(screen);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (!dc || dpi <= 0) {
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  const int em = MulDiv(kDialogFontPoints, dpi, 72);
  const std::wstring face = Wide(CP_UTF8, kDialogFontFace);
  HFONT font = CreateFontW(-em, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                           PROOF_QUALITY, FF_DONTCARE, face.c_str());
  if (!font) {
    DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics = {};
  if (!GetTextMetricsW(dc, &metrics)) {
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return nullptr;
  }
  auto result = std::make_unique<GdiDialogFont>(dc, font, old);
  result->emPixels = em;
  result->lineHeight = metrics.tmHeight;
  return result;
}

}  // namespace sfxpack
