#include "tools/sfxpack/system/console_stream.h"

namespace sfxpack {

size_t CompleteUtf8Length(const std::string& utf8) {
  const size_t size = utf8.size();
  // Back over at most three continuation bytes to the lead byte.
  size_t start = size;
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const unsigned char c = static_cast<unsigned char>(utf8[start - 1]);
    --start;
    if ((c & 0xC0) != 0x80) {
      const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
      const size_t have = size - start;
      // A lead byte whose character is still short is held back with its
      // continuation bytes; anything else is complete (or never will be).
      return length > 1 && have < length && c < 0xF5 ? start : size;
    }
  }
  return size;
}

std::string WithCrLf(const std::string& text, bool* lastWasCr) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n' && !*lastWasCr) out += '\r';
    out += c;
    *lastWasCr = c == '\r';
  }
  return out;
}

}  // namespace sfxpack
