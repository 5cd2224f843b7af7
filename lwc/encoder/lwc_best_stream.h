// The Best level over an input that is read as the parse needs it rather
// than held whole, so that its working memory is bounded by the window,
// the segment and the threads, whatever the input's size.
//
// A large input is parsed in segments (see lwc_encoder.h); this makes the
// same block as Compress(..., Level::Best) from four passes over it: the
// counts of all bytes, a fast parse of each segment for the literal table,
// the exact parse of each segment (its items set down in an ItemSpill, the
// literal counts and the bits of the matches added up, which fix the final
// table and the stream's length before a bit is written), and the writing
// of the block, each segment read once more for its literals. An input of
// up to one segment is read whole and parsed as Compress does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lwc/encoder/lwc_encoder.h"

namespace lwc {

// Reads input[offset, offset + count) into `out`; false when it cannot.
using ReadInput = std::function<bool(uint64_t offset, uint8_t* out, size_t count)>;
// Takes the block's next `count` bytes; false when it cannot.
using WriteBlock = std::function<bool(const uint8_t* data, size_t count)>;

// Where the items of the exact parse wait for the writing pass: about 3
// bytes an item, some 0.1 to 0.5 bytes per input byte. In memory unless
// the caller gives a spill of its own (a temporary file, say).
class ItemSpill {
 public:
  virtual ~ItemSpill() = default;
  // Appends `count` bytes; false when they cannot be kept.
  virtual bool Append(const uint8_t* data, size_t count) = 0;
  // Reads back bytes [offset, offset + count) of what was appended.
  virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t count) = 0;
};

// The spill kept in memory.
class MemorySpill : public ItemSpill {
 public:
  bool Append(const uint8_t* data, size_t count) override;
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) override;

 private:
  std::vector<uint8_t> bytes_;
};

class BestStream {
 public:
  // `size` bytes, read through `read`; `threads` and `shape` as for
  // CompressBest; `spill` (kept by the caller, may be null for memory)
  // holds the items between the parse and the writing.
  BestStream(uint64_t size, ReadInput read, unsigned threads = 1,
             const BestShape& shape = BestShape(), ItemSpill* spill = nullptr);
  ~BestStream();
  BestStream(const BestStream&) = delete;
  BestStream& operator=(const BestStream&) = delete;

  // Reads and parses the input. False when a read or the spill failed, or
  // when the input has no block (0 bytes, or 4 GiB and more).
  bool Parse(const Progress& progress = nullptr);
  // The block's length, known once Parse succeeded.
  uint64_t BlockSize() const;
  // Writes the whole block; reads the input once more. False when a read,
  // the spill or `write` failed.
  bool Write(const WriteBlock& write);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The Best level of an input held in memory, through BestStream (what
// CompressBest does with an input of more than one segment).
std::vector<uint8_t> CompressSegmentsInMemory(const uint8_t* data, size_t size,
                                              const BestShape& shape, unsigned threads,
                                              const Progress& progress);

}  // namespace lwc
