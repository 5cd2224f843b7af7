#include "text/device_name.h"

#include "text/path_text.h"

namespace pathtext {

size_t DeviceNameLength(const char* name, size_t length) {
  // Three letters each: the first four stand alone, COM and LPT take a
  // digit 1-9.
  static const char kStems[] = "CONPRNAUXNULCOMLPT";
  // The base: up to the first dot, without the blanks before it.
  size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  int first = 0, end = 12;
  if (base == 4) {
    if (name[3] < '1' || name[3] > '9') return 0;
    first = 12;
    end = 18;
  } else if (base != 3) {
    return 0;
  }
  for (int s = first; s < end; s += 3) {
    if (FoldLetter(name[0]) == kStems[s] && FoldLetter(name[1]) == kStems[s + 1] &&
        FoldLetter(name[2]) == kStems[s + 2]) {
      return base;
    }
  }
  return 0;
}

}  // namespace pathtext
