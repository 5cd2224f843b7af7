#include "tools/sfxpack/text/text_cp932.h"

#include <cstdio>

#include "text/path_text.h"

namespace sfxpack {

size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* codePoint) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t length;
  uint32_t cp;
  if (c < 0x80) {
    *codePoint = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (t & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *codePoint = cp;
  return length;
}

bool Utf8ToCp932(const std::string& utf8, std::string* cp932, ConversionFailure* failure) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, i, &cp);
    if (length == 0) {
      if (failure) *failure = ConversionFailure{true, std::string(), 0};
      return false;
    }
    const std::string ch = utf8.substr(i, length);
    std::string converted, back;
    if (cp < 0x80) {
      converted = ch;  // ASCII is the same in both
    } else if (!CharToCp932(ch, &converted) || converted.empty() ||
               !CharFromCp932(converted, &back) || back != ch) {
      if (failure) *failure = ConversionFailure{false, ch, cp};
      return false;
    }
    out += converted;
    i += length;
  }
  *cp932 = out;
  return true;
}

bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16) {
  utf16->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, i, &cp);
    if (length == 0) return false;
    if (cp >= 0x10000) {
      utf16->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      utf16->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      utf16->push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return true;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    uint32_t cp = utf16[i];
    const bool pair = cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() &&
                      utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000;
    if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    else if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Cp932ToUtf8(const std::string& cp932) {
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = pathtext::IsLeadByte(c) && i + 1 < cp932.size() ? 2 : 1;
    std::string back;
    if (CharFromCp932(cp932.substr(i, length), &back) && !back.empty()) {
      out += back;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      length = 1;
    }
    i += length;
  }
  return out;
}

bool Cp932ToUtf8Strict(const std::string& cp932, std::string* utf8) {
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = pathtext::IsLeadByte(c) && i + 1 < cp932.size() ? 2 : 1;
    std::string back;
    if (!CharFromCp932(cp932.substr(i, length), &back) || back.empty()) return false;
    out += back;
    i += length;
  }
  *utf8 = out;
  return true;
}

namespace {

// Characters that editors and Mac input give where Windows writes a
// full-width form of code page 932 that looks the same.
struct LookAlike {
  char16_t refused;
  char16_t held;
};
constexpr LookAlike kLookAlikes[] = {
    {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
    {0x00A2, 0xFFE0},  // CENT SIGN -> FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN -> FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN -> FULLWIDTH NOT SIGN
    {0x00A5, 0xFFE5},  // YEN SIGN (which would become a backslash) -> FULLWIDTH YEN SIGN
};

}  // namespace

std::string DescribeFailure(const ConversionFailure& failure) {
  if (failure.invalidUtf8) return "text that is not valid UTF-8";
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(failure.codePoint));
  std::string text = std::string("the character ") + code + " '" + failure.character +
                     "', which code page 932 cannot hold";
  for (const LookAlike& l : kLookAlikes)
    if (l.refused == failure.codePoint) {
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(l.held));
      text += std::string("; write '") + Utf16ToUtf8(std::u16string(1, l.held)) + "' (" + code +
              "), the look-alike that code page 932 holds";
    }
  return text;
}

}  // namespace sfxpack
