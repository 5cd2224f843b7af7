// The input is a bit stream: the first two bytes choose the unpacked size,
// the rest is the stream under a valid header, so that most inputs reach
// the item decoder. Fast decoder against the reference.
#include <cstring>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t unpacked = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8) * 4;
  size_t streamLength = size - 2;
  std::vector<uint8_t> block(lwc::kHeaderSize + streamLength);
  uint32_t header[3] = {lwc::kMagic, unpacked, static_cast<uint32_t>(streamLength)};
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 4; ++b) block[4 * f + b] = static_cast<uint8_t>(header[f] >> (8 * b));
  for (int i = 0; i < 256; ++i) block[lwc::kLiteralTableOffset + i] = static_cast<uint8_t>(i);
  if (streamLength) std::memcpy(block.data() + lwc::kHeaderSize, data + 2, streamLength);
  std::vector<uint8_t> out;
  fuzz::DecodeBoth(block.data(), block.size(), &out);
  return 0;
}
