// printf-style formatting into a buffer, without the C library: the kit's
// CString::Format uses it in every build, so the installer stub needs no
// C runtime for it and the native tests check the same code.
//
// Conversions: %s %d %u %%, with the flag '0' and a width given as digits
// (what the program's texts use). Numbers are 32 bits (the length modifiers
// h, l and z are accepted and change nothing). Anything else is copied as
// it stands.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace runtime {

// Writes at most `capacity` bytes with the terminator into `out` (nothing
// when capacity is 0) and returns the length the whole text has, as
// vsnprintf does.
size_t FormatTextV(char* out, size_t capacity, const char* format, va_list args);

}  // namespace runtime
