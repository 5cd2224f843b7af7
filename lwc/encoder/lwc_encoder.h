// Makes LWC blocks (see lwc_decoder.h for the format).
//
// Level::Best finds, for a given literal table, the parse of least size
// among all whose matches reach back at most kBestWindow bytes (every
// position's smallest distance for every match length). An input of up to
// kBestSegment bytes is parsed whole: the literal table is ranked by the
// literal counts of that parse and the input parsed again, until the size
// stops falling. A larger input is parsed in segments of kBestSegment
// bytes, each over a suffix array of itself and the window before it, with
// no item crossing from one segment into the next; the table comes from
// the literal counts of a fast parse and is ranked once more by those of
// the exact parse. So the working memory is bounded by window and segment,
// whatever the input's size, and is the same on 32 and 64 bits.
// Level::Fast is a lazy parse over a table of the two most recent
// positions for each hash of 4 bytes, for speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lwc {

enum class Level { Fast, Best };

// How far back the Best level's matches reach, and the segments it parses
// a large input in.
constexpr size_t kBestWindow = size_t(8) << 20;
constexpr size_t kBestSegment = size_t(8) << 20;

// The window and segment of the Best level; other values only for tests
// and measurements (a segment is at most 256 MiB).
struct BestShape {
  size_t window = kBestWindow;
  size_t segment = kBestSegment;
};

// Told how many bytes of the input are done, from time to time, on the
// calling thread.
using Progress = std::function<void(uint64_t doneBytes)>;

// Returns a whole block: header, literal table and stream. An unpacked size
// of 0 has no valid block (the decoder always decodes one item), so empty
// input gives an empty vector; callers store empty files uncompressed.
// Inputs of 4 GiB or more cannot be described by the header and also give
// an empty vector.
//
// `threads` is how many threads the Best level's match search and parse
// may use (0: one per core; at most 8 are used). The block is the same
// for every thread count. Callers that already pack several
// inputs side by side should leave it at 1.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level,
                              unsigned threads = 1, const Progress& progress = nullptr);

// About the most memory the Best level takes on an input of any size with
// `threads` threads (counted as Compress counts them), from measurements on
// 64-bit Linux: one segment's match search and parse take about 0.55 GiB
// and 0.065 GiB per thread, and with six threads or more on 64 bits two
// segments are parsed side by side, each with half the threads. An input
// held in memory by the caller comes on top; BestStream holds none.
uint64_t BestLevelMemory(unsigned threads);

// The Best level with another window and segment (for tests).
std::vector<uint8_t> CompressBest(const uint8_t* data, size_t size, const BestShape& shape,
                                  unsigned threads = 1, const Progress& progress = nullptr);

// The stream bits of the Best level's parse for one given literal table
// (index -> byte value), without re-ranking: the least any parse of the
// input can cost with that table. For tests against a slow exact search.
uint64_t ExactParseBits(const uint8_t* data, size_t size, const uint8_t* table,
                        unsigned threads = 1);

// The same over the segments of `shape`: the least any parse can cost
// whose matches reach back at most shape.window bytes and whose items stay
// within their segments.
uint64_t WindowParseBits(const uint8_t* data, size_t size, const uint8_t* table,
                         const BestShape& shape, unsigned threads = 1);

}  // namespace lwc
