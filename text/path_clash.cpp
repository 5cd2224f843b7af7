#include "text/path_clash.h"

#include "text/path_text.h"

namespace pathtext {

namespace {

// A character's rank for sorting: the end of the path lowest, then a
// separator, then every folded character. With a separator below every
// other character, a path that continues another one through a separator
// ("a" and "a\b") sorts right after it: anything between would begin with
// "a" followed by something below a separator.
constexpr uint32_t kEnd = 0, kSeparator = 1;

uint32_t Rank(const char* p, size_t* length) {
  if (*p == '\0') {
    *length = 0;
    return kEnd;
  }
  if (IsSeparator(*p)) {
    *length = 1;
    return kSeparator;
  }
  return 2 + FoldedChar(p, length);
}

// Compares two paths by rank; `through` tells whether the shorter one
// ended where the longer went on with a separator.
int Compare(const char* a, const char* b, bool* through) {
  for (;;) {
    size_t na = 0, nb = 0;
    const uint32_t ra = Rank(a, &na), rb = Rank(b, &nb);
    if (ra != rb) {
      *through = (ra == kEnd && rb == kSeparator) || (rb == kEnd && ra == kSeparator);
      return ra < rb ? -1 : 1;
    }
    if (ra == kEnd) {
      *through = false;
      return 0;
    }
    a += na;
    b += nb;
  }
}

// Sorts the numbers in `order` by their paths: a Shell sort over Knuth's
// gaps (1, 4, 13, ...), small, without recursion or memory of its own.
void SortByPath(uint32_t* order, uint32_t size, PathAt pathAt, const void* context) {
  uint32_t gap = 1;
  while (gap < size / 3) gap = 3 * gap + 1;
  for (; gap != 0; gap /= 3) {
    for (uint32_t i = gap; i < size; ++i) {
      const uint32_t moving = order[i];
      const char* path = pathAt(context, moving);
      uint32_t j = i;
      bool through = false;
      while (j >= gap && Compare(path, pathAt(context, order[j - gap]), &through) < 0) {
        order[j] = order[j - gap];
        j -= gap;
      }
      order[j] = moving;
    }
  }
}

}  // namespace

bool FindPathClash(uint32_t count, PathAt pathAt, const void* context, uint32_t* order,
                   uint32_t* first, uint32_t* second) {
  uint32_t taken = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (pathAt(context, i) != nullptr) order[taken++] = i;
  }
  SortByPath(order, taken, pathAt, context);
  for (uint32_t i = 1; i < taken; ++i) {
    bool through = false;
    const uint32_t a = order[i - 1], b = order[i];
    if (Compare(pathAt(context, a), pathAt(context, b), &through) == 0 || through) {
      *first = a < b ? a : b;
      *second = a < b ? b : a;
      return true;
    }
  }
  return false;
}

}  // namespace pathtext
