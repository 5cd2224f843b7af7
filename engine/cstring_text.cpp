#include "engine/cstring_text.h"

CString FieldString(const char* field, size_t width) {
  return CString(field, static_cast<int>(package::FieldLength(field, width)));
}
