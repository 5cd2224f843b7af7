// Two relative paths of one install that Windows would take for one file,
// or for a file and a folder of the same name: found among all of them at
// once, by sorting them as Windows compares names.
#pragma once

#include <cstdint>

namespace pathtext {

// The path numbered `index`, or null for one that writes nothing (it takes
// no part).
using PathAt = const char* (*)(const void* context, uint32_t index);

// Looks among the `count` paths for two that name the same file once folded
// (case_fold.h), or where one is a folder on the way to the other ("a" and
// "a\b.txt", "Maps" and "maps/n.txt"). `order` is room for `count` numbers.
// True when it found such a pair: `first` < `second` get their numbers.
bool FindPathClash(uint32_t count, PathAt pathAt, const void* context, uint32_t* order,
                   uint32_t* first, uint32_t* second);

}  // namespace pathtext
