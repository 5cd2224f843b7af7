// Makes LWC blocks (see lwc_decoder.h for the format).
//
// Level::Best finds, for a given literal table, the parse of least size
// over the whole input as window (every position's smallest distance for
// every match length), then ranks the literal table by the literal counts
// of that parse and parses again, until the size stops falling.
// Level::Fast is a lazy parse over a table of the two most recent
// positions for each hash of 4 bytes, for speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lwc {

enum class Level { Fast, Best };

// Inputs larger than this are parsed by the fast level even when Best is
// asked for (the exact parse needs about 60 bytes of memory per input byte):
// 128 MiB, or 16 MiB in a 32-bit address space.
constexpr size_t kBestLimit = sizeof(void*) >= 8 ? size_t(1) << 27 : size_t(1) << 24;

// Returns a whole block: header, literal table and stream. An unpacked size
// of 0 has no valid block (the decoder always decodes one item), so empty
// input gives an empty vector; callers store empty files uncompressed.
// Inputs of 4 GiB or more cannot be described by the header and also give
// an empty vector.
//
// `threads` is how many threads the Best level's match search and parse
// may use (0: one per core, at most 8). The block is the same for every
// thread count. Callers that already pack several
// inputs side by side should leave it at 1.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level,
                              unsigned threads = 1);

// The stream bits of the Best level's parse for one given literal table
// (index -> byte value), without re-ranking: the least any parse of the
// input can cost with that table. For tests against a slow exact search.
uint64_t ExactParseBits(const uint8_t* data, size_t size, const uint8_t* table,
                        unsigned threads = 1);

}  // namespace lwc
