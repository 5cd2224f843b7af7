// The exact parse of the Best level: for a given literal table, the parse
// of least size among all that the staircases allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lwc/encoder/lwc_match_finder.h"
#include "lwc/encoder/lwc_parse.h"

namespace lwc {

// Parses one input again and again for different literal tables; the
// working arrays are kept from one parse to the next. `threads` is how
// many threads a parse may use (the result is the same for any count).
class ExactParser {
 public:
  ExactParser(const uint8_t* data, size_t n, const Staircases& matches, unsigned threads);
  ~ExactParser();
  std::vector<Item> Parse(const Table& table);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lwc
