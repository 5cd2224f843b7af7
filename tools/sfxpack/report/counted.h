// A count with its noun in the right number for the reports: "1 entry",
// "2 entries", "0 files".
#pragma once

#include <cstdint>
#include <string>

namespace sfxpack {

inline std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace sfxpack
