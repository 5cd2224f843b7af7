#include "package/field_text.h"

namespace package {

size_t FieldLength(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return n;
}

std::string FieldText(const char* field, size_t width, bool* terminated) {
  const size_t length = FieldLength(field, width);
  if (terminated != nullptr) *terminated = length < width;
  return std::string(field, length);
}

}  // namespace package
