/*
 * Builds a Best-level block from an input fetched through a read callback, in two stages. Parse
 * either compresses a one-segment input whole, or goes through the segments to settle the literal
 * table, park the parsed items in a spill and work out the exact stream length. Write then sends
 * the header, which must already carry that length, and codes the spilled items against segments
 * read a second time. Both stages share State, so Write and BlockSize give a result only after a
 * successful Parse, and the input must read the same in every pass.
 */
#include "lwc/encoder/lwc_best_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lwc/encoder/lwc_encoder_parts.h"
#include "lwc/encoder/lwc_threads.h"
#include "lwc/lwc_block.h"

namespace lwc {

bool MemorySpill::Append(const uint8_t* data, size_t count) {
  bytes_.insert(bytes_.end(), data, data + count);
  return true;
}

bool MemorySpill::ReadAt(uint64_t offset, uint8_t* out, size_t count) {
  // Compared by subtraction, because offset + count could wrap around and pass the test.
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
  if (count) std::memcpy(out, bytes_.data() + offset, count);
  return true;
}

namespace {

// Items set down as two LEB128 numbers each (length, then distance).
void EncodeItems(const std::vector<Item>& items, std::vector<uint8_t>* out) {
  out->clear();
  auto put = [out](uint32_t v) {
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    while (v >= 0x80) {
      out->push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
  };
  for (const Item& it : items) {
    put(it.length);
    put(it.distance);
  }
}

// Reverses EncodeItems. Returns false if the bytes end inside a number or between a length and its
// distance; items decoded before that stay in the vector.
bool DecodeItems(const std::vector<uint8_t>& bytes, std::vector<Item>* items) {
  items->clear();
  size_t i = 0;
  auto get = [&](uint32_t* v) {
    uint32_t value = 0;
    // Five bytes of 7 bits cover a 32-bit value; a fifth byte that still asks for another is
    // refused.
    for (unsigned shift = 0; shift < 35; shift += 7) {
      if (i == bytes.size()) return false;
      const uint8_t b = bytes[i++];
      value |= uint32_t(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        *v = value;
        return true;
      }
    }
    return false;
  };
  while (i < bytes.size()) {
    Item it;
    if (!get(&it.length) || !get(&it.distance)) return false;
    items->push_back(it);
  }
  return true;
}

void AddCounts(std::array<uint64_t, 256>* total, const std::array<uint64_t, 256>& part) {
  for (int v = 0; v < 256; ++v) (*total)[v] += part[v];
}

}  // namespace

// Holds one of two results: `whole` for a one-segment input, or the table, stream length and spill
// offsets for a segmented one. Whether `whole` is empty tells BlockSize and Write which applies.
struct BestStream::State {
  uint64_t size = 0;
  ReadInput read;
  unsigned threads = 1;
  BestShape shape;
  MemorySpill ownSpill;
  ItemSpill* spill = nullptr;
  bool parsed = false;
  // An input of one segment: its whole block.
  std::vector<uint8_t> whole;
  // A segmented input: the final table, the stream's length, and where
  // each segment's items begin in the spill (one more for the end).
  Table table{};
  uint64_t streamBytes = 0;
  std::vector<uint64_t> spillAt;

  uint64_t SegmentStart(uint64_t k) const { return k * shape.segment; }
  size_t SegmentBytes(uint64_t k) const {
    // The last segment may be shorter: it gets what is left of the input.
    return static_cast<size_t>(std::min<uint64_t>(size - SegmentStart(k), shape.segment));
  }
  bool ReadSegment(uint64_t k, std::vector<uint8_t>* buf) const {
    buf->resize(SegmentBytes(k));
    return read(SegmentStart(k), buf->data(), buf->size());
  }
  bool ParseSegments(const Progress& progress);
};

BestStream::BestStream(uint64_t size, ReadInput read, unsigned threads, const BestShape& shape,
                       ItemSpill* spill)
    : state_(new State) {
  state_->size = size;
  state_->read = std::move(read);
  state_->threads = threads;
  state_->shape = Bounded(shape);
  // State lives on the heap and is never copied, so the pointer to its own spill stays valid.
  state_->spill = spill ? spill : &state_->ownSpill;
}

// Defined here because unique_ptr can delete State only where the type is complete.
BestStream::~BestStream() = default;

bool BestStream::Parse(const Progress& progress) {
  State& s = *state_;
  s.parsed = false;
  // The block header stores the unpacked size in 32 bits.
  if (s.size == 0 || s.size > UINT32_MAX) return false;
  if (SegmentCount(s.size, s.shape) == 1) {
    std::vector<uint8_t> data(static_cast<size_t>(s.size));
    if (!s.read(0, data.data(), data.size())) return false;
    s.whole = CompressBest(data.data(), data.size(), s.shape, s.threads, progress);
    // An empty block means the compression failed.
    s.parsed = !s.whole.empty();
    return s.parsed;
  }
  s.threads = BestThreads(s.threads);
  s.parsed = s.ParseSegments(progress);
  return s.parsed;
}

bool BestStream::State::ParseSegments(const Progress& progress) {
  const uint64_t segments = SegmentCount(size, shape);
  std::vector<uint8_t> buf;

  // The first table from the counts of all bytes, the next from the
  // literals of a fast parse of each segment on its own.
  std::array<uint64_t, 256> counts{};
  for (uint64_t k = 0; k < segments; ++k) {
    if (!ReadSegment(k, &buf)) return false;
    AddCounts(&counts, ByteCounts(buf.data(), buf.size()));
  }
  const Table first = RankTable(counts, IdentityTable());
  counts = {};
  for (uint64_t k = 0; k < segments; ++k) {
    if (!ReadSegment(k, &buf)) return false;
    AddCounts(&counts, LiteralCounts(buf.data(), FastParse(buf.data(), buf.size(), first,
                                                           ByteCounts(buf.data(), buf.size()))));
  }
  const Table parseTable = RankTable(counts, first);
  // Swapping with an empty vector releases the memory, which clear() would keep during the exact
  // parse.
  std::vector<uint8_t>().swap(buf);

  // The exact parse of each segment over the window before it. The
  // segments do not depend on each other, so the block is the same
  // however many are parsed at once.
  const size_t together = SideBySideSegments(threads, static_cast<size_t>(segments));
  // Threads left over within each segment: 8 threads over 3 segments give 2 each, and never less
  // than 1.
  const unsigned each = std::max(1u, static_cast<unsigned>(threads / together));
  std::vector<std::vector<uint8_t>> windows(together);
  std::vector<size_t> windowBytes(together);
  std::vector<std::vector<Item>> parts(together);
  std::vector<uint8_t> spilled;
  uint64_t matchBits = 0;
  counts = {};
  // Segment k's items occupy spill bytes [spillAt[k], spillAt[k + 1]), so the list starts with 0
  // and grows by one end per segment.
  spillAt.assign(1, 0);
  // `first` is a segment index here and hides the table of the same name.
  for (uint64_t first = 0; first < segments; first += together) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(together, segments - first));
    for (size_t g = 0; g < count; ++g) {
      const uint64_t a = SegmentStart(first + g);
      // The window is cut short at the start of the input, so segment 0 has none before it.
      const uint64_t from = a - std::min<uint64_t>(a, shape.window);
      windowBytes[g] = static_cast<size_t>(a - from);
      windows[g].resize(windowBytes[g] + SegmentBytes(first + g));
      if (!read(from, windows[g].data(), windows[g].size())) return false;
    }
    // Each call reads only windows[g] and writes only parts[g], so the calls need no lock.
    RunSideBySide(count, [&](size_t g) {
      parts[g] = ParseSegment(windows[g].data(), windowBytes[g],
                              windows[g].size() - windowBytes[g], shape, parseTable, each);
    });
    // Back on one thread and in segment order, since the spill offsets depend on the order of the
    // appends.
    for (size_t g = 0; g < count; ++g) {
      AddCounts(&counts, LiteralCounts(windows[g].data() + windowBytes[g], parts[g]));
      // A match costs the same bits under any literal table, so it can be added up now; literals
      // must wait for the final table.
      for (const Item& it : parts[g])
        if (it.length != 0) matchBits += MatchBits(it);
      EncodeItems(parts[g], &spilled);
      if (!spill->Append(spilled.data(), spilled.size())) return false;
      spillAt.push_back(spillAt.back() + spilled.size());
      std::vector<Item>().swap(parts[g]);
    }
    // Clamped because a short last segment would push the product past the input's size.
    if (progress) progress(std::min<uint64_t>(size, (first + count) * shape.segment));
  }

  // The final table from the exact parse's literals; with it, the length
  // of the stream is known before it is written.
  table = RankTable(counts, parseTable);
  const LiteralCodes codes = CodesOf(table);
  uint64_t bits = matchBits;
  // Each literal value adds its count times its code length in the final table.
  for (int v = 0; v < 256; ++v) bits += counts[v] * codes.bits[v];
  // Rounded up to whole bytes: 17 bits take 3.
  streamBytes = (bits + 7) / 8;
  return streamBytes <= UINT32_MAX;
}

uint64_t BestStream::BlockSize() const {
  const State& s = *state_;
  if (!s.parsed) return 0;
  return s.whole.empty() ? kBlockHeaderSize + s.streamBytes : s.whole.size();
}

bool BestStream::Write(const WriteBlock& write) {
  State& s = *state_;
  if (!s.parsed) return false;
  if (!s.whole.empty()) return write(s.whole.data(), s.whole.size());

  uint8_t header[kBlockHeaderSize];
  WriteBlockHeader(header, static_cast<uint32_t>(s.size), static_cast<uint32_t>(s.streamBytes),
                   s.table.data());
  if (!write(header, sizeof header)) return false;
  uint64_t written = 0;
  // The writer hands over finished bytes as it goes, so the stream is never held whole; the
  // callback counts them for the check at the end.
  BlockWriter w(0, size_t(1) << 20, [&](const uint8_t* data, size_t count) {
    written += count;
    return write(data, count);
  });
  // The codes must come from the table just written in the header, not from the one used for
  // parsing.
  const LiteralCodes codes = CodesOf(s.table);
  std::vector<uint8_t> buf, spilled;
  std::vector<Item> items;
  for (uint64_t k = 0; k + 1 < s.spillAt.size(); ++k) {
    if (!s.ReadSegment(k, &buf)) return false;
    spilled.resize(static_cast<size_t>(s.spillAt[k + 1] - s.spillAt[k]));
    if (!s.spill->ReadAt(s.spillAt[k], spilled.data(), spilled.size())) return false;
    if (!DecodeItems(spilled, &items)) return false;
    PutItems(&w, buf.data(), items, codes);
  }
  // FinishDrained runs first, as it can still add to `written`. A total that differs from the
  // length in the header makes the result false, though the bytes have already gone out.
  return w.FinishDrained() && written == s.streamBytes;
}

// Returns an empty vector on failure, including for an input of 0 bytes. The lambda keeps only the
// pointer, so `data` must stay valid until Write has finished.
std::vector<uint8_t> CompressSegmentsInMemory(const uint8_t* data, size_t size,
                                              const BestShape& shape, unsigned threads,
                                              const Progress& progress) {
  BestStream stream(
      size,
      [data](uint64_t offset, uint8_t* out, size_t count) {
        std::memcpy(out, data + offset, count);
        return true;
      },
      threads, shape);
  if (!stream.Parse(progress)) return {};
  std::vector<uint8_t> block;
  block.reserve(static_cast<size_t>(stream.BlockSize()));
  if (!stream.Write([&block](const uint8_t* p, size_t count) {
        block.insert(block.end(), p, p + count);
        return true;
      }))
    return {};
  return block;
}

}  // namespace lwc
