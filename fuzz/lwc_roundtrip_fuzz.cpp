// The input is data: both encoder levels must give blocks that both
// decoders turn back into it.
#include <algorithm>

#include "fuzz_common.h"
#include "lwc/encoder/lwc_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  for (lwc::Level level : {lwc::Level::Fast, lwc::Level::Best}) {
    std::vector<uint8_t> block = lwc::Compress(data, size, level);
    std::vector<uint8_t> out;
    if (fuzz::DecodeBoth(block.data(), block.size(), &out) != lwc::kOk)
      fuzz::Fail("a packed block does not decode");
    if (out.size() != size || !std::equal(out.begin(), out.end(), data))
      fuzz::Fail("a packed block decodes to other bytes");
  }
  return 0;
}
