// The least stream size of any parse of a small input, by trying them all:
// every literal and every match (all distances, all lengths) at every
// position, each parse costed with the literal table ranked by its own
// literal counts (the best table for that parse). Exponential; for inputs
// of a dozen bytes or so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec_exhaustive {

uint64_t LeastStreamBits(const uint8_t* data, size_t size);

// The least stream size of any parse for one literal table (index -> byte
// value), by dynamic programming over every distance and every length at
// every position: quadratic, for inputs of a few thousand bytes.
uint64_t LeastParseBits(const uint8_t* data, size_t size, const uint8_t* table);

// The same for data[begin, end) alone, its matches reaching back at most
// `maxDistance` bytes (also before `begin`) and ending by `end`.
uint64_t LeastParseBitsIn(const uint8_t* data, size_t begin, size_t end, const uint8_t* table,
                          size_t maxDistance);

}  // namespace codec_exhaustive
