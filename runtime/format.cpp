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

// `text` (n bytes) padded on the left to `width`, with spaces, or with
// zeros after a leading sign.
void PutField(Sink& sink, const char* text, int n, int width, bool zero) {
  const int pad = width > n ? width - n : 0;
  if (zero && n > 0 && *text == '-') {
    sink.Put(*text++);
    --n;
  }
  sink.Repeat(zero ? '0' : ' ', pad);
  for (int i = 0; i < n; ++i) sink.Put(text[i]);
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
    bool zero = false;
    while (*p == '0') {
      zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    if (*p == 'h' || *p == 'l' || *p == 'z') ++p;

    char digits[12];  // a sign and ten digits
    char* const end = digits + sizeof digits;
    const char* text = end;
    int n = 0;
    if (*p == '%') {
      text = "%";
      n = 1;
    } else if (*p == 's') {
      text = va_arg(rest, const char*);
      if (text == nullptr) text = "(null)";
      while (text[n] != '\0') ++n;
      zero = false;
    } else if (*p == 'd' || *p == 'u') {
      uint32_t value = va_arg(rest, unsigned);
      const bool negative = *p == 'd' && static_cast<int32_t>(value) < 0;
      if (negative) value = 0u - value;
      char* first = end;
      do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      if (negative) *--first = '-';
      text = first;
      n = static_cast<int>(end - first);
    } else {
      // Not a conversion of ours: the text goes out as it stands, unpadded;
      // at the format's end the loop stops on the terminator.
      text = start;
      n = static_cast<int>(p - start);
      if (*p != '\0') {
        ++n;
      } else {
        --p;
      }
      width = 0;
    }
    PutField(sink, text, n, width, zero);
  }
  va_end(rest);
  if (capacity != 0) out[sink.length < capacity ? sink.length : capacity - 1] = '\0';
  return sink.length;
}

}  // namespace runtime
