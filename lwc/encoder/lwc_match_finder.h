// The exact match finder of the Best level.
//
// For every position i, the staircase of (length, distance) pairs in which
// each distance is the smallest of all earlier positions whose common
// prefix with i reaches that length, and each length the longest that
// distance gives; lengths between two steps take the larger step's
// distance. Of the steps whose distances cost the same number of bits only
// the longest is kept: it offers every shorter length at the same price.
//
// Built from the suffix array: the ranks whose common prefix with i is at
// least t form an interval around i's rank (found in a min-tree over the
// LCP array), and the nearest earlier position within it is a range
// maximum over the positions inserted so far. The first step comes from
// the previous occurrence of the same three bytes, and past the longest
// match with any suffix that follows another byte than i's, the steps are
// those of position i - 1, one byte shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lwc {

struct Step {
  uint32_t length;
  uint32_t distance;
};

// The staircases of a range of positions [begin, end): those of position
// i are steps[start[i - begin], start[i - begin + 1]).
struct StaircaseRange {
  size_t begin = 0, end = 0;
  std::vector<uint32_t> start;  // end - begin + 1 entries
  std::vector<Step> steps;
};

// The ranges in order, searched side by side and kept apart (joining them
// would copy every step once more).
struct Staircases {
  std::vector<StaircaseRange> ranges;
  size_t StepCount() const {
    size_t total = 0;
    for (const auto& r : ranges) total += r.steps.size();
    return total;
  }
};

// The staircases of every position of data[0, size); `threads` ranges of
// positions are searched side by side (the result is the same for any
// count).
Staircases FindAllMatches(const uint8_t* data, size_t size, unsigned threads);

// The staircases of the positions [from, size) only, with no step reaching
// further back than `maxDistance` bytes; the positions before `from` serve
// only as earlier data to match.
Staircases FindWindowMatches(const uint8_t* data, size_t size, size_t from, size_t maxDistance,
                             unsigned threads);

}  // namespace lwc
