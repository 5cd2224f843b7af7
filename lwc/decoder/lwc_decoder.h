// LWC blocks (layout in lwc/lwc_block.h): a 12-byte header, a 256-byte
// literal table and a bit stream of literals and back-references, each item coded with a variable-length
// number code (k-1 one bits, a zero bit and k bits r stand for 2^k - 2 + r).
//
// The decoder works on memory only and uses no platform service: the
// installer's entry points (Unpackdatafile, Freedatafile), which take the
// output buffer from the system's pages, are in package/block_unpack.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lwc/lwc_block.h"

namespace lwc {

// Progress is reported after every 8192 bytes of output (the excess of the
// item that crosses the mark is dropped) and once more at the end.
constexpr uint32_t kProgressInterval = 8192;

// Result codes.
enum : uint32_t {
  kOk = 0,
  kOutOfMemory = 2,   // the output buffer could not be allocated
  kNotLwc = 3,        // the block does not begin with the magic
  kBadArgument = 6,   // a null pointer, a zero length, a block length that
                      // does not match the header, a refused release
  kDamaged = 7,       // a stream that does not decode to its unpacked size:
                      // distance 0 or beyond the output, a match longer than
                      // the bytes still missing, items past the stream's end,
                      // an unpacked size of 0. Inside only: the block's
                      // callers know one code for both faults (see ResultCode).
};

// The code the decoder's callers are given for a result: a damaged stream
// is reported as 6, like a bad argument (the installer shows both as an
// internal error); every other code as it is.
constexpr uint32_t ResultCode(uint32_t code) { return code == kDamaged ? kBadArgument : code; }

// Called after every kProgressInterval bytes and once after the last item.
using ProgressFn = void (*)(void* context);

// Checks the block's frame: pointers, length, magic, and that the length is
// the stream length + kBlockHeaderSize; also rejects an unpacked size of 0 (no
// stream can decode to it). Reads nothing outside [block, block + length).
// On kOk stores the unpacked size; on failure leaves it untouched.
uint32_t ReadHeader(const uint8_t* block, size_t length, uint32_t* unpackedSize);

// Decodes a block whose header ReadHeader accepted (the frame is not
// checked again) into `out`, which holds exactly `unpackedSize` bytes (the
// size ReadHeader stored). Returns kOk or kDamaged; on kDamaged the contents
// of `out` are unspecified. Never reads outside the block or writes outside
// `out`, and always ends. Two forms, the same results: the tools' (64-bit
// registers) and the installer stub's (LWC_DECODER_SMALL: 32-bit registers,
// its table in static memory, so one call at a time).
uint32_t DecodeInto(const uint8_t* block, size_t length, uint8_t* out, uint32_t unpackedSize,
                    ProgressFn progress = nullptr, void* progressContext = nullptr);

}  // namespace lwc
