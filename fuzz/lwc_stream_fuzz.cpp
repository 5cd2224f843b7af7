// The input is a bit stream: the first two bytes choose the unpacked size,
// the rest is the stream under a valid header, so that most inputs reach
// the item decoder. Fast decoder against the reference.
#include <cstring>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t unpacked = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8) * 4;
  size_t streamLength = size - 2;
  std::vector<uint8_t> block(lwc::kBlockHeaderSize + streamLength);
  uint8_t identity[lwc::kLiteralTableSize];
  for (uint32_t i = 0; i < lwc::kLiteralTableSize; ++i) identity[i] = static_cast<uint8_t>(i);
  lwc::WriteBlockHeader(block.data(), unpacked, static_cast<uint32_t>(streamLength), identity);
  if (streamLength) std::memcpy(block.data() + lwc::kBlockHeaderSize, data + 2, streamLength);
  std::vector<uint8_t> out;
  fuzz::DecodeBoth(block.data(), block.size(), &out);
  return 0;
}
