#include "lwc/encoder/lwc_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#ifdef LWC_PROFILE
#include <chrono>
#include <cstdio>
#endif

#include "lwc/encoder/lwc_best_stream.h"
#include "lwc/encoder/lwc_bits.h"
#include "lwc/encoder/lwc_encoder_parts.h"
#include "lwc/lwc_block.h"
#include "lwc/encoder/lwc_exact_parse.h"
#include "lwc/encoder/lwc_match_finder.h"
#include "lwc/encoder/lwc_parse.h"
#include "lwc/encoder/lwc_threads.h"

namespace lwc {

namespace {

// Writes the header and the literal table into block[0, kBlockHeaderSize).
void PutHeader(uint8_t* block, uint32_t unpackedSize, const uint8_t* table, size_t streamSize) {
  WriteBlockHeader(block, unpackedSize, static_cast<uint32_t>(streamSize), table);
}

}  // namespace

std::vector<uint8_t> MakeBlock(uint32_t unpackedSize, const uint8_t* table,
                               const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> block(kBlockHeaderSize + stream.size());
  PutHeader(block.data(), unpackedSize, table, stream.size());
  if (!stream.empty()) std::memcpy(block.data() + kBlockHeaderSize, stream.data(), stream.size());
  return block;
}

Table RankTable(const std::array<uint64_t, 256>& counts, const Table& previous) {
  Table table = previous;
  std::stable_sort(table.begin(), table.end(),
                   [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
  return table;
}

Table IdentityTable() {
  Table t;
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

std::array<uint64_t, 256> LiteralCounts(const uint8_t* data, const std::vector<Item>& items) {
  std::array<uint64_t, 256> counts{};
  size_t pos = 0;
  for (const Item& it : items) {
    if (it.length == 0) {
      for (const size_t end = pos + it.distance; pos < end; ++pos) ++counts[data[pos]];
    } else {
      pos += it.length;
    }
  }
  return counts;
}

void BlockWriter::PadLastByte() {
  if (pos_ + 8 > out_.size()) out_.resize(pos_ + 8);
  while (fill_ >= 8) {
    fill_ -= 8;
    out_[pos_++] = static_cast<uint8_t>(acc_ >> fill_);
  }
  if (fill_ > 0) out_[pos_++] = static_cast<uint8_t>(acc_ << (8 - fill_));
  fill_ = 0;
}

void BlockWriter::Grow() {
  if (!drain_) {
    out_.resize(2 * out_.size());
    return;
  }
  if (!drainFailed_ && !drain_(out_.data(), pos_)) drainFailed_ = true;
  pos_ = 0;
}

std::vector<uint8_t> BlockWriter::Finish() {
  PadLastByte();
  out_.resize(pos_);
  return std::move(out_);
}

bool BlockWriter::FinishDrained() {
  PadLastByte();
  if (!drainFailed_ && pos_ > 0 && !drain_(out_.data(), pos_)) drainFailed_ = true;
  pos_ = 0;
  return !drainFailed_;
}

LiteralCodes CodesOf(const Table& table) {
  LiteralCodes codes;
  for (int i = 0; i < 256; ++i) {
    const unsigned k = ValueBits(static_cast<uint64_t>(i)) / 2;
    const uint32_t prefix = (uint32_t(1) << k) - 2;
    codes.code[table[i]] = prefix << k | (static_cast<uint32_t>(i) - prefix);
    codes.bits[table[i]] = 2 * k;
  }
  return codes;
}

void PutItems(BlockWriter* w, const uint8_t* data, const std::vector<Item>& items,
              const LiteralCodes& codes) {
  size_t pos = 0;
  for (const Item& it : items) {
    if (it.length == 0) {
      for (const size_t end = pos + it.distance; pos < end; ++pos)
        w->Put(codes.code[data[pos]], codes.bits[data[pos]]);
    } else {
      w->PutValue(256ull + it.distance);
      w->PutValue(it.length - kMinMatch);
      pos += it.length;
    }
  }
}

namespace {

uint64_t ParseBits(const uint8_t* data, const std::vector<Item>& items, const Table& table) {
  auto cost = LiteralCosts(table);
  uint64_t bits = 0;
  size_t pos = 0;
  for (const Item& it : items) {
    if (it.length == 0) {
      for (const size_t end = pos + it.distance; pos < end; ++pos) bits += cost[data[pos]];
    } else {
      bits += MatchBits(it);
      pos += it.length;
    }
  }
  return bits;
}

std::vector<uint8_t> Emit(const uint8_t* data, size_t size, const std::vector<Item>& items,
                          const Table& table) {
  BlockWriter w(kBlockHeaderSize, size / 2);
  PutItems(&w, data, items, CodesOf(table));
  std::vector<uint8_t> block = w.Finish();
  PutHeader(block.data(), static_cast<uint32_t>(size), table.data(), block.size() - kBlockHeaderSize);
  return block;
}

}  // namespace

// How often each byte value occurs, counted in four tables side by side
// (one table stalls on runs of one value: each count waits for the last).
std::array<uint64_t, 256> ByteCounts(const uint8_t* data, size_t size) {
  std::array<std::array<uint32_t, 256>, 4> part{};
  std::array<uint64_t, 256> counts{};
  size_t i = 0;
  while (i < size) {
    // In chunks that no 32-bit count can overflow.
    const size_t chunkEnd = i + std::min<size_t>(size - i, size_t(1) << 30);
    for (; i + 4 <= chunkEnd; i += 4) {
      ++part[0][data[i]];
      ++part[1][data[i + 1]];
      ++part[2][data[i + 2]];
      ++part[3][data[i + 3]];
    }
    for (; i < chunkEnd; ++i) ++part[0][data[i]];
    for (auto& p : part)
      for (int b = 0; b < 256; ++b) {
        counts[b] += p[b];
        p[b] = 0;
      }
  }
  return counts;
}

// ---------------------------------------------------------------------------
// Fast level: a hash table of the two most recent positions for each hash
// of 4 bytes, one step of lazy evaluation, and a match kept only when it
// costs fewer bits than its bytes as literals are estimated to. Long runs
// without a match are crossed in growing steps, and of a match only the
// first and the last positions go into the table.

std::vector<Item> FastParse(const uint8_t* data, size_t size, const Table& table,
                            const std::array<uint64_t, 256>& byteCounts) {
  // 2^16 buckets, fewer for small inputs (the table's set-up is a cost of
  // its own there). Each entry keeps the 4 bytes at its position, so that
  // a candidate is checked in the bucket's own cache line and the input is
  // read only for real matches.
  int hashBits = 10;
  while (hashBits < 16 && (size_t(1) << hashBits) < size / 4) ++hashBits;
  constexpr int kWays = 2;
  constexpr uint32_t kLazyLength = 32;  // no lazy step after a match this long
  constexpr size_t kInsertAtEdges = 2;
  constexpr size_t kSkipShift = 6;  // after 2^6 misses in a row, step 2, ...
  constexpr size_t kMaxStep = 8;
  struct Entry {
    uint32_t pos;
    uint32_t head;  // the 4 bytes at pos
  };
  std::vector<std::array<Entry, kWays>> buckets(size_t(1) << hashBits);
  for (auto& b : buckets)
    for (auto& e : b) e = {UINT32_MAX, 0};
  auto litCost = LiteralCosts(table);
  // Average literal cost over the input's own byte frequencies.
  uint64_t totalCost = 0;
  for (int b = 0; b < 256; ++b) totalCost += byteCounts[b] * litCost[b];
  const int64_t avgLit16 = size ? static_cast<int64_t>(totalCost * 16 / size) : 128;

  // Positions below `last` have 4 bytes; only they are searched.
  const size_t last = size >= 4 ? size - 3 : 0;
  auto load4 = [&](size_t i) -> uint32_t {
    uint32_t v;
    std::memcpy(&v, data + i, 4);
    return v;
  };
  const int shift = 32 - hashBits;
  auto bucketOf = [&](uint32_t h4) -> std::array<Entry, kWays>& {
    return buckets[(h4 * 2654435761u) >> shift];
  };
  auto insert = [&](size_t p) {
    uint32_t h4 = load4(p);
    auto& b = bucketOf(h4);
    b[1] = b[0];
    b[0] = {static_cast<uint32_t>(p), h4};
  };
  // Best match at `p` (p < last) scored in sixteenths of a bit saved;
  // p goes into the table afterwards.
  auto probe = [&](size_t p, uint32_t* bestLen, uint32_t* bestDist) -> int64_t {
    uint32_t h4 = load4(p);
    auto& b = bucketOf(h4);
    // The next position's bucket is most often the next one needed.
    if (p + 1 < last) __builtin_prefetch(&bucketOf(load4(p + 1)));
    int64_t bestGain = 0;
    *bestLen = 0;
    *bestDist = 0;
    const size_t limit = size - p - 4;
    for (int w = 0; w < kWays; ++w) {
      const Entry& e = b[w];
      if (e.head != h4 || e.pos == UINT32_MAX) continue;
      size_t len = 4 + CommonLength(data + e.pos + 4, data + p + 4, limit);
      uint32_t dist = static_cast<uint32_t>(p - e.pos);
      int64_t cost = 16 * int64_t(ValueBits(256ull + dist) + ValueBits(len - kMinMatch));
      int64_t gain = avgLit16 * int64_t(len) - cost;
      if (gain > bestGain) {
        bestGain = gain;
        *bestLen = static_cast<uint32_t>(len);
        *bestDist = dist;
      }
    }
    b[1] = b[0];
    b[0] = {static_cast<uint32_t>(p), h4};
    return bestGain;
  };

  std::vector<Item> items;
  items.reserve(size / 4 + 16);
  size_t pos = 0;
  size_t misses = 0;
  size_t nextInsert = 0;  // positions below this are in the table or skipped
  while (pos < last) {
    uint32_t len, dist;
    int64_t gain = probe(pos, &len, &dist);
    nextInsert = pos + 1;
    if (gain <= 0) {
      ++misses;
      // Positions stepped over still go into the table, so that a later
      // repeat of them is found from its start.
      size_t step = std::min(kMaxStep, 1 + (misses >> kSkipShift));
      const size_t from = pos;
      ++pos;
      for (size_t s = 1; s < step && pos < last; ++s) {
        insert(pos);
        ++pos;
      }
      AddLiterals(&items, static_cast<uint32_t>(pos - from));
      continue;
    }
    misses = 0;
    // Lazy step: a better match one byte later wins over this one.
    while (len < kLazyLength && pos + 1 < last) {
      uint32_t len2, dist2;
      int64_t gain2 = probe(pos + 1, &len2, &dist2);
      nextInsert = pos + 2;
      if (gain2 > 0 && gain2 > gain + 16 * int64_t(litCost[data[pos]]) - avgLit16) {
        AddLiterals(&items, 1);
        ++pos;
        len = len2;
        dist = dist2;
        gain = gain2;
        continue;
      }
      break;
    }
    items.push_back({len, dist});
    const size_t end = pos + len;
    const size_t edge = std::min(std::min(end, last), pos + 1 + kInsertAtEdges);
    for (size_t p = nextInsert; p < edge; ++p) insert(p);
    for (size_t p = std::max(edge, end - kInsertAtEdges); p < std::min(end, last); ++p) insert(p);
    pos = end;
  }
  if (pos < size) AddLiterals(&items, static_cast<uint32_t>(size - pos));
  return items;
}

constexpr unsigned kMaxBestThreads = 8;

BestShape Bounded(const BestShape& shape) {
  return {shape.window, std::min(std::max<size_t>(1, shape.segment), kMaxSegment)};
}

uint64_t SegmentCount(uint64_t size, const BestShape& shape) {
  return size <= shape.segment ? 1 : (size + shape.segment - 1) / shape.segment;
}

std::vector<Item> ParseSegment(const uint8_t* data, size_t windowBytes, size_t segmentBytes,
                               const BestShape& shape, const Table& table, unsigned threads) {
  const size_t skip = windowBytes - std::min(windowBytes, shape.window);
  data += skip;
  windowBytes -= skip;
  Staircases matches =
      FindWindowMatches(data, windowBytes + segmentBytes, windowBytes, shape.window, threads);
  // The parser counts positions from the segment's start.
  for (StaircaseRange& range : matches.ranges) {
    range.begin -= windowBytes;
    range.end -= windowBytes;
  }
  ExactParser parser(data + windowBytes, segmentBytes, matches, threads);
  return parser.Parse(table);
}

// Two segments side by side when there are threads enough to give each a
// few, in a 64-bit address space (each takes its own working memory);
// else one, with all the threads.
size_t SideBySideSegments(unsigned threads, size_t segments) {
  if (sizeof(void*) < 8 || threads < 6) return 1;
  return std::min<size_t>(2, segments);
}

// Each thread of the match search keeps a tree over the window of its
// own: beyond eight they add more memory than speed.
unsigned BestThreads(unsigned threads) {
  return std::min(threads == 0 ? HardwareThreads() : threads, kMaxBestThreads);
}

uint64_t BestLevelMemory(unsigned threads) {
  threads = std::max(1u, BestThreads(threads));
  const size_t together = SideBySideSegments(threads, 2);
  const uint64_t each = std::max(1u, static_cast<unsigned>(threads / together));
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  return together * (560 * kMiB + 67 * kMiB * each);
}

namespace {

// An input of up to one segment: parsed whole, the table ranked again
// until the size stops falling.
std::vector<uint8_t> CompressWhole(const uint8_t* data, size_t size, const BestShape& shape,
                                   Table table, const std::array<uint64_t, 256>& byteCounts,
                                   unsigned threads, const Progress& progress) {
#ifdef LWC_PROFILE
  auto t0 = std::chrono::steady_clock::now();
#endif
  Staircases matches = FindWindowMatches(data, size, 0, shape.window, threads);
  // The first parse starts from the literal counts of a fast parse, which
  // lie much closer to the final ones than the counts of all bytes do, so
  // that fewer rounds are needed.
  table = RankTable(LiteralCounts(data, FastParse(data, size, table, byteCounts)), table);
#ifdef LWC_PROFILE
  std::fprintf(stderr, "matches %.3f s, %zu steps\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
               matches.StepCount());
#endif
  std::vector<Item> bestItems;
  Table bestTable = table;
  uint64_t bestBits = UINT64_MAX;
  ExactParser parser(data, size, matches, threads);
  for (int round = 0; round < 32; ++round) {
    std::vector<Item> items = parser.Parse(table);
    Table ranked = RankTable(LiteralCounts(data, items), table);
    uint64_t bits = ParseBits(data, items, ranked);
#ifdef LWC_PROFILE
    std::fprintf(stderr, "round %d: %llu bits at %.3f s\n", round, (unsigned long long)bits,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
#endif
    if (bits >= bestBits) break;
    bestBits = bits;
    bestItems = std::move(items);
    bestTable = ranked;
    // The parse depends on the table only through the bits of each byte
    // value's code: when those stay the same, so would the next parse.
    if (LiteralCosts(ranked) == LiteralCosts(table)) break;
    table = ranked;
  }
  if (progress) progress(size);
  return Emit(data, size, bestItems, bestTable);
}

}  // namespace

uint64_t ExactParseBits(const uint8_t* data, size_t size, const uint8_t* table, unsigned threads) {
  if (size == 0) return 0;
  Table t;
  std::copy(table, table + 256, t.begin());
  Staircases matches = FindAllMatches(data, size, std::max(1u, threads));
  ExactParser parser(data, size, matches, std::max(1u, threads));
  return ParseBits(data, parser.Parse(t), t);
}

uint64_t WindowParseBits(const uint8_t* data, size_t size, const uint8_t* table,
                         const BestShape& given, unsigned threads) {
  if (size == 0) return 0;
  const BestShape shape = Bounded(given);
  Table t;
  std::copy(table, table + 256, t.begin());
  uint64_t bits = 0;
  const size_t segments = SegmentCount(size, shape);
  for (size_t k = 0; k < segments; ++k) {
    const size_t a = k * shape.segment, b = std::min(size, a + shape.segment);
    const size_t from = a - std::min(a, shape.window);
    bits += ParseBits(data + a,
                      ParseSegment(data + from, a - from, b - a, shape, t, std::max(1u, threads)),
                      t);
  }
  return bits;
}

std::vector<uint8_t> CompressBest(const uint8_t* data, size_t size, const BestShape& given,
                                  unsigned threads, const Progress& progress) {
  if (size == 0 || size > UINT32_MAX) return {};
  const BestShape shape = Bounded(given);
  if (SegmentCount(size, shape) > 1) return CompressSegmentsInMemory(data, size, shape, threads, progress);
  threads = BestThreads(threads);
  const std::array<uint64_t, 256> byteCounts = ByteCounts(data, size);
  const Table table = RankTable(byteCounts, IdentityTable());
  return CompressWhole(data, size, shape, table, byteCounts, threads, progress);
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level, unsigned threads,
                              const Progress& progress) {
  if (level == Level::Best) return CompressBest(data, size, BestShape(), threads, progress);
  if (size == 0 || size > UINT32_MAX) return {};
  const std::array<uint64_t, 256> byteCounts = ByteCounts(data, size);
  const Table table = RankTable(byteCounts, IdentityTable());
  std::vector<Item> items = FastParse(data, size, table, byteCounts);
  Table ranked = RankTable(LiteralCounts(data, items), table);
  std::vector<uint8_t> block = Emit(data, size, items, ranked);
  if (progress) progress(size);
  return block;
}

}  // namespace lwc
