// A plain LWC decoder that follows the format one bit and one byte at a
// time, with every check spelled out, giving the format's result codes. The
// fast decoder must give the same code as its callers see it
// (lwc::ResultCode), the same bytes and the same progress calls on every
// input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lwc_reference {

struct Result {
  uint32_t code = 0;
  std::vector<uint8_t> data;  // the output on code 0
  uint32_t notifications = 0; // progress calls, the final one included
  uint64_t bitsUsed = 0;       // stream bits the items took, on code 0
};

Result Decode(const uint8_t* block, size_t length);

}  // namespace lwc_reference
