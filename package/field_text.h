// The one reader of the package's fixed-width text fields. A field holds its
// text up to a terminator; a reader never looks past the field's width, so a
// field without a terminator gives its whole width (and says so).
#pragma once

#include <cstddef>
#include <string>

namespace package {

// The length of the field's text: up to its terminator, or `width` when
// the field holds none.
size_t FieldLength(const char* field, size_t width);

// True when the field holds its terminator.
inline bool FieldTerminated(const char* field, size_t width) {
  return FieldLength(field, width) < width;
}

// The field's text; `terminated` (when given) tells whether the field held
// its terminator. Inline: the installer stub links no standard string code.
inline std::string FieldText(const char* field, size_t width, bool* terminated = nullptr) {
  const size_t length = FieldLength(field, width);
  if (terminated != nullptr) *terminated = length < width;
  return std::string(field, length);
}

// The same for a field given as the array it is, so that its width cannot
// be mistaken.
template <size_t N>
std::string FieldText(const char (&field)[N], bool* terminated = nullptr) {
  return FieldText(field, N, terminated);
}
template <size_t N>
bool FieldTerminated(const char (&field)[N]) {
  return FieldTerminated(field, N);
}

}  // namespace package
