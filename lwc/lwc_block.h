// The LWC block's layout, the one description of it that the encoder, the
// decoder and the tests share. All integers are unsigned 32-bit
// little-endian.
//
//   offset   size  field
//        0      4  magic: the bytes "LWC" 1A
//        4      4  unpacked size: the bytes the stream decodes to
//        8      4  stream length: the bytes after the block header
//       12    256  literal table: byte value of each literal rank
//      268      -  the bit stream (stream length bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lwc/little_endian.h"

namespace lwc {

constexpr uint32_t kMagic = 0x1A43574Cu;  // the bytes "LWC" 1A
constexpr uint32_t kMagicOffset = 0;
constexpr uint32_t kUnpackedSizeOffset = 4;
constexpr uint32_t kStreamLengthOffset = 8;
constexpr uint32_t kLiteralTableOffset = 12;
constexpr uint32_t kLiteralTableSize = 256;
// The block header: the three fields and the literal table; the stream
// follows it.
constexpr uint32_t kBlockHeaderSize = kLiteralTableOffset + kLiteralTableSize;
static_assert(kBlockHeaderSize == 268, "the block header is 268 bytes");

// The shortest back-reference: a match's length code stands for length - kMinMatch.
constexpr uint32_t kMinMatch = 3;

// The three fields of a block header.
struct BlockFields {
  uint32_t magic = 0;
  uint32_t unpackedSize = 0;
  uint32_t streamLength = 0;
};

using package::LoadLe32;
using package::StoreLe32;

// Reads the three fields of a block that holds at least
// kLiteralTableOffset bytes.
inline BlockFields ReadBlockFields(const uint8_t* block) {
  BlockFields f;
  f.magic = LoadLe32(block + kMagicOffset);
  f.unpackedSize = LoadLe32(block + kUnpackedSizeOffset);
  f.streamLength = LoadLe32(block + kStreamLengthOffset);
  return f;
}

// Writes a whole block header (the magic, both sizes and the literal table)
// into block[0, kBlockHeaderSize).
inline void WriteBlockHeader(uint8_t* block, uint32_t unpackedSize, uint32_t streamLength,
                             const uint8_t* literalTable) {
  StoreLe32(block + kMagicOffset, kMagic);
  StoreLe32(block + kUnpackedSizeOffset, unpackedSize);
  StoreLe32(block + kStreamLengthOffset, streamLength);
  std::memcpy(block + kLiteralTableOffset, literalTable, kLiteralTableSize);
}

}  // namespace lwc
