// The block's frame, checked once before either form of the decoder runs.
#include "lwc/decoder/lwc_decoder.h"

namespace lwc {

uint32_t ReadHeader(const uint8_t* block, size_t length, uint32_t* unpackedSize) {
  if (block == nullptr || unpackedSize == nullptr || length == 0) return kBadArgument;
  // A block too short to hold the magic cannot begin with it.
  if (length < kMagicOffset + 4 || LoadLe32(block + kMagicOffset) != kMagic) return kNotLwc;
  if (length < kBlockHeaderSize) return kBadArgument;
  const BlockFields fields = ReadBlockFields(block);
  if (uint64_t(length) != uint64_t{fields.streamLength} + kBlockHeaderSize) return kBadArgument;
  uint32_t size = fields.unpackedSize;
  // Every stream decodes at least one item, so nothing decodes to 0 bytes.
  if (size == 0) return kDamaged;
  *unpackedSize = size;
  return kOk;
}

}  // namespace lwc
