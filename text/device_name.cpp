#include "text/device_name.h"

#include "text/path_text.h"

namespace pathtext {

namespace {

constexpr unsigned Stem(const char (&s)[4]) {
  return static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[1]) << 8 |
         static_cast<unsigned char>(s[2]) << 16;
}

// The first four stand alone; COM and LPT take a digit 1-9.
constexpr unsigned kStems[] = {Stem("CON"), Stem("PRN"), Stem("AUX"),
                               Stem("NUL"), Stem("COM"), Stem("LPT")};

}  // namespace

size_t DeviceNameLength(const char* name, size_t length) {
  // The base: up to the first dot, without the blanks before it.
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  if (base != 3 && (base != 4 || name[3] < '1' || name[3] > '9')) return 0;
  unsigned stem = 0;
  for (int k = 0; k < 3; ++k) {
    stem |= unsigned{static_cast<unsigned char>(FoldLetter(name[k]))} << 8 * k;
  }
  for (int i = base == 3 ? 0 : 4; i < (base == 3 ? 4 : 6); ++i) {
    if (stem == kStems[i]) return base;
  }
  return 0;
}

}  // namespace pathtext
