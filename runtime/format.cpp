#include "runtime/format.h"

#include <cstdint>

namespace runtime {

namespace {

// Appends to the buffer as far as it goes and counts everything.
struct Sink {
  char* out;
  size_t capacity;
  size_t length;

  void Put(char c) {
    if (length + 1 < capacity) out[length] = c;
    ++length;
  }
  void Repeat(char c, int n) {
    for (; n > 0; --n) Put(c);
  }
};

// `text` (n bytes) padded to `width`: on the right with '-', else on the
// left with spaces, or with zeros after a leading sign with '0'.
void PutField(Sink& sink, const char* text, int n, int width, bool left, bool zero) {
  const int pad = width > n ? width - n : 0;
  if (!left && zero && n > 0 && *text == '-') {
    sink.Put(*text++);
    --n;
  }
  if (!left) sink.Repeat(zero ? '0' : ' ', pad);
  for (int i = 0; i < n; ++i) sink.Put(text[i]);
  if (left) sink.Repeat(' ', pad);
}

}  // namespace

size_t FormatTextV(char* out, size_t capacity, const char* format, va_list args) {
  Sink sink{out, capacity, 0};
  va_list rest;
  va_copy(rest, args);
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    const char* start = p++;
    bool left = false, zero = false;
    for (;; ++p) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        zero = true;
      } else {
        break;
      }
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    if (*p == 'h' || *p == 'l' || *p == 'z') ++p;

    char digits[12];  // a sign and ten digits
    char* end = digits + sizeof digits;
    char* first = end;
    const char* text = first;
    int n = 0;
    switch (*p) {
      case '%':
      case 'c':
        digits[0] = *p == '%' ? '%' : static_cast<char>(va_arg(rest, int));
        text = digits;
        n = 1;
        break;
      case 's':
        text = va_arg(rest, const char*);
        if (text == nullptr) text = "(null)";
        while (text[n] != '\0') ++n;
        zero = false;
        break;
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const unsigned base = (*p == 'x' || *p == 'X') ? 16 : 10;
        const char* set = *p == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        uint32_t value = va_arg(rest, unsigned);
        const bool negative = *p == 'd' && static_cast<int32_t>(value) < 0;
        if (negative) value = 0u - value;
        do {
          *--first = set[value % base];
          value /= base;
        } while (value != 0);
        if (negative) *--first = '-';
        text = first;
        n = static_cast<int>(end - first);
        break;
      }
      default:
        // Not a conversion of ours: the text goes out as it stands.
        for (const char* q = start; q < p; ++q) sink.Put(*q);
        if (*p == '\0') --p; else sink.Put(*p);
        continue;
    }
    PutField(sink, text, n, width, left, zero);
  }
  va_end(rest);
  if (capacity != 0) out[sink.length < capacity ? sink.length : capacity - 1] = '\0';
  return sink.length;
}

}  // namespace runtime
