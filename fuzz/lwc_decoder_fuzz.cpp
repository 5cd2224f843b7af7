// The input is a whole block: fast decoder against the reference.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The block the decoder gets is a copy of exactly `size` bytes, so that
  // ASan sees any read past its end.
  std::vector<uint8_t> block(data, data + size);
  std::vector<uint8_t> out;
  fuzz::DecodeBoth(block.empty() ? nullptr : block.data(), block.size(), &out);
  return 0;
}
