#include "package/field_text.h"

namespace package {

size_t FieldLength(const char* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return n;
}

}  // namespace package
