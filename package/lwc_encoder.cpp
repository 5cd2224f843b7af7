#include "package/lwc_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

// The Windows cross build's thread model has no std::thread: one thread.
#if defined(_WIN32)
#define LWC_THREADS 0
#else
#define LWC_THREADS 1
#include <thread>
#endif
#ifdef LWC_PROFILE
#include <chrono>
#include <cstdio>
#endif

#include "package/lwc_bits.h"
#include "package/lwc_decoder.h"
#include "package/lwc_suffix_array.h"

namespace lwc {

namespace {

// Writes the header and the literal table into block[0, kHeaderSize).
void PutHeader(uint8_t* block, uint32_t unpackedSize, const uint8_t* table, size_t streamSize) {
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, kMagic);
  put32(4, unpackedSize);
  put32(8, static_cast<uint32_t>(streamSize));
  std::memcpy(block + kLiteralTableOffset, table, kLiteralTableSize);
}

}  // namespace

std::vector<uint8_t> MakeBlock(uint32_t unpackedSize, const uint8_t* table,
                               const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> block(kHeaderSize + stream.size());
  PutHeader(block.data(), unpackedSize, table, stream.size());
  if (!stream.empty()) std::memcpy(block.data() + kHeaderSize, stream.data(), stream.size());
  return block;
}

namespace {

// One item of a parse: a match, or (length 0) a run of `distance` literals.
struct Item {
  uint32_t length;  // 0 for a run of literals
  uint32_t distance;
};

// Appends `count` literals, to the run at the end if there is one.
inline void AddLiterals(std::vector<Item>* items, uint32_t count) {
  if (!items->empty() && items->back().length == 0)
    items->back().distance += count;
  else
    items->push_back({0, count});
}

using Table = std::array<uint8_t, 256>;  // literal index -> byte value

// Orders byte values by falling count; equal counts keep the order of
// `previous` (so values without literals keep their earlier ranks).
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

std::array<uint32_t, 256> LiteralCosts(const Table& table) {
  std::array<uint32_t, 256> cost{};
  for (int i = 0; i < 256; ++i) cost[table[i]] = ValueBits(static_cast<uint64_t>(i));
  return cost;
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

uint64_t ParseBits(const uint8_t* data, const std::vector<Item>& items, const Table& table) {
  auto cost = LiteralCosts(table);
  uint64_t bits = 0;
  size_t pos = 0;
  for (const Item& it : items) {
    if (it.length == 0) {
      for (const size_t end = pos + it.distance; pos < end; ++pos) bits += cost[data[pos]];
    } else {
      bits += ValueBits(256ull + it.distance) + ValueBits(it.length - kMinMatch);
      pos += it.length;
    }
  }
  return bits;
}

// Writes bits most significant first, like BitWriter, but four bytes at a
// time into a buffer that grows by doubling, after `offset` bytes left for
// the caller.
class BlockWriter {
 public:
  BlockWriter(size_t offset, size_t expectBytes) : out_(offset + expectBytes + 16), pos_(offset) {}
  // Appends the low `n` bits of `bits` (n <= 32).
  void Put(uint64_t bits, unsigned n) {
    acc_ = (acc_ << n) | (bits & ((uint64_t(1) << n) - 1));
    fill_ += n;
    if (fill_ >= 32) {
      fill_ -= 32;
      if (pos_ + 4 > out_.size()) out_.resize(2 * out_.size());
      uint32_t w = static_cast<uint32_t>(acc_ >> fill_);
      out_[pos_] = static_cast<uint8_t>(w >> 24);
      out_[pos_ + 1] = static_cast<uint8_t>(w >> 16);
      out_[pos_ + 2] = static_cast<uint8_t>(w >> 8);
      out_[pos_ + 3] = static_cast<uint8_t>(w);
      pos_ += 4;
    }
  }
  // One value of the number code: k - 1 one bits, a zero, k bits.
  void PutValue(uint64_t value) {
    unsigned k = ValueBits(value) / 2;
    uint64_t prefix = (uint64_t(1) << k) - 2;
    if (k <= 16) {
      Put(prefix << k | (value - prefix), 2 * k);
    } else {
      Put(prefix, k);
      Put(value - prefix, k);
    }
  }
  // The buffer with the last byte padded with zero bits.
  std::vector<uint8_t> Finish() {
    if (pos_ + 8 > out_.size()) out_.resize(pos_ + 8);
    while (fill_ >= 8) {
      fill_ -= 8;
      out_[pos_++] = static_cast<uint8_t>(acc_ >> fill_);
    }
    if (fill_ > 0) out_[pos_++] = static_cast<uint8_t>(acc_ << (8 - fill_));
    fill_ = 0;
    out_.resize(pos_);
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  size_t pos_;
  uint64_t acc_ = 0;
  unsigned fill_ = 0;
};

std::vector<uint8_t> Emit(const uint8_t* data, size_t size, const std::vector<Item>& items,
                          const Table& table) {
  // Each byte value's whole code (at most 16 bits) and its length.
  std::array<uint32_t, 256> code{}, codeBits{};
  for (int i = 0; i < 256; ++i) {
    const unsigned k = ValueBits(static_cast<uint64_t>(i)) / 2;
    const uint32_t prefix = (uint32_t(1) << k) - 2;
    code[table[i]] = prefix << k | (static_cast<uint32_t>(i) - prefix);
    codeBits[table[i]] = 2 * k;
  }
  BlockWriter w(kHeaderSize, size / 2);
  size_t pos = 0;
  for (const Item& it : items) {
    if (it.length == 0) {
      for (const size_t end = pos + it.distance; pos < end; ++pos)
        w.Put(code[data[pos]], codeBits[data[pos]]);
    } else {
      w.PutValue(256ull + it.distance);
      w.PutValue(it.length - kMinMatch);
      pos += it.length;
    }
  }
  std::vector<uint8_t> block = w.Finish();
  PutHeader(block.data(), static_cast<uint32_t>(size), table.data(), block.size() - kHeaderSize);
  return block;
}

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

// Length of the common prefix of a and b, at most `limit` bytes.
inline size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (static_cast<unsigned>(__builtin_ctzll(x ^ y)) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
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

// ---------------------------------------------------------------------------
// Best level.
//
// Match finder: for every position i, the staircase of (length, distance)
// pairs in which each distance is the smallest of all earlier positions
// whose common prefix with i reaches that length, and each length the
// longest that distance gives. Of the steps whose distances cost the same
// number of bits only the longest is kept: it offers every shorter length
// at the same price. Lengths between two steps take the larger
// step's distance. Built from the suffix array: the ranks whose common
// prefix with i is at least t form an interval around i's rank (found in a
// min-tree over the LCP array), and the nearest earlier position within it
// is a range maximum over the positions inserted so far.

// Trees of 16-way blocks over an array: level 0 is the array, each entry
// of level k + 1 the minimum (or maximum) of a block of 16 entries of level
// k. A block is one or two cache lines, so a search touches a handful of
// lines on the way up and down where a binary tree touches one per level.
constexpr unsigned kBlockShift = 4;
constexpr size_t kBlock = size_t(1) << kBlockShift;

// Builds the levels above `base` (whose size must be a multiple of kBlock)
// with `pick` (min or max); `fill` pads each level to whole blocks.
template <typename Pick>
void BuildLevels(std::vector<std::vector<int32_t>>* levels, int32_t fill, Pick pick) {
  while ((*levels).back().size() > kBlock) {
    const std::vector<int32_t>& below = levels->back();
    size_t m = below.size() / kBlock;
    std::vector<int32_t> up((m + kBlock - 1) / kBlock * kBlock, fill);
    for (size_t b = 0; b < m; ++b) {
      int32_t v = below[b * kBlock];
      for (size_t j = 1; j < kBlock; ++j) v = pick(v, below[b * kBlock + j]);
      up[b] = v;
    }
    levels->push_back(std::move(up));
  }
}

// Min tree over the LCP array, with searches for the nearest entry below a
// threshold on either side. Entries from values.size() on hold 0, so a
// search to the right always ends by values.size().
class MinTree {
 public:
  explicit MinTree(const std::vector<int32_t>& values) {
    size_t n = (values.size() + 1 + kBlock - 1) / kBlock * kBlock;
    std::vector<int32_t> base(n, 0);
    std::copy(values.begin(), values.end(), base.begin());
    levels_.push_back(std::move(base));
    BuildLevels(&levels_, 0, [](int32_t a, int32_t b) { return std::min(a, b); });
  }
  // Fetches the second level's entry of `i` (the first is the LCP array).
  void Prefetch(size_t i) const {
    if (levels_.size() > 1) __builtin_prefetch(&levels_[1][i >> kBlockShift]);
  }
  // Minimum over entries [l, r], l <= r.
  int32_t Min(size_t l, size_t r) const {
    int32_t m = std::numeric_limits<int32_t>::max();
    for (size_t k = 0;; ++k) {
      const int32_t* v = levels_[k].data();
      if (r - l < 2 * kBlock) {
        for (size_t j = l; j <= r; ++j) m = std::min(m, v[j]);
        return m;
      }
      // Partial blocks at both ends here, whole blocks one level up.
      for (; l & (kBlock - 1); ++l) m = std::min(m, v[l]);
      for (; (r & (kBlock - 1)) != kBlock - 1; --r) m = std::min(m, v[r]);
      l >>= kBlockShift;
      r >>= kBlockShift;
    }
  }
  // Largest j <= r with value < t, or -1.
  int64_t FindLeft(size_t r, int32_t t) const {
    size_t k = 0, x = r;
    for (;;) {
      const int32_t* v = levels_[k].data();
      size_t blockStart = x & ~(kBlock - 1);
      for (size_t y = x + 1; y-- > blockStart;)
        if (v[y] < t) return Descend(k, y, t, true);
      if (blockStart == 0) return -1;
      x = (blockStart >> kBlockShift) - 1;
      ++k;
    }
  }
  // Smallest j >= l with value < t.
  size_t FindRight(size_t l, int32_t t) const {
    size_t k = 0, x = l;
    for (;;) {
      const int32_t* v = levels_[k].data();
      size_t blockEnd = (x | (kBlock - 1)) + 1;
      for (size_t y = x; y < blockEnd; ++y)
        if (v[y] < t) return static_cast<size_t>(Descend(k, y, t, false));
      x = blockEnd >> kBlockShift;
      ++k;
    }
  }

 private:
  // From entry y of level k (value < t) down to the entry of level 0
  // nearest to the search's start: the last such child when searching to
  // the left, the first when searching to the right.
  int64_t Descend(size_t k, size_t y, int32_t t, bool left) const {
    while (k > 0) {
      --k;
      const int32_t* v = levels_[k].data() + (y << kBlockShift);
      size_t j;
      if (left) {
        j = kBlock - 1;
        while (v[j] >= t) --j;
      } else {
        j = 0;
        while (v[j] >= t) ++j;
      }
      y = (y << kBlockShift) + j;
    }
    return static_cast<int64_t>(y);
  }

  std::vector<std::vector<int32_t>> levels_;
};

// Max tree over ranks holding the positions inserted so far (-1: none).
// Positions are inserted in increasing order, so an insertion is the
// largest value of every block it falls in.
class MaxTree {
 public:
  explicit MaxTree(size_t n) { levels_.emplace_back((n + kBlock - 1) / kBlock * kBlock, -1); }
  void Set(size_t rank, int32_t pos) { levels_[0][rank] = pos; }
  // After the Set calls of the positions before the first Insert.
  void Build() {
    levels_.resize(1);
    BuildLevels(&levels_, -1, [](int32_t a, int32_t b) { return std::max(a, b); });
  }
  // `pos` must be larger than every position inserted before.
  void Insert(size_t rank, int32_t pos) {
    for (auto& level : levels_) {
      level[rank] = pos;
      rank >>= kBlockShift;
    }
  }
  // Fetches the lowest two levels' entries of `rank`.
  void Prefetch(size_t rank) const {
    __builtin_prefetch(&levels_[0][rank]);
    if (levels_.size() > 1) __builtin_prefetch(&levels_[1][rank >> kBlockShift]);
  }
  int32_t Max(size_t l, size_t r) const {
    int32_t m = -1;
    for (size_t k = 0;; ++k) {
      const int32_t* v = levels_[k].data();
      if (r - l < 2 * kBlock) {
        for (size_t j = l; j <= r; ++j) m = std::max(m, v[j]);
        return m;
      }
      for (; l & (kBlock - 1); ++l) m = std::max(m, v[l]);
      for (; (r & (kBlock - 1)) != kBlock - 1; --r) m = std::max(m, v[r]);
      l >>= kBlockShift;
      r >>= kBlockShift;
    }
  }

 private:
  std::vector<std::vector<int32_t>> levels_;
};

struct Step {
  uint32_t length;
  uint32_t distance;
};

// The staircases of a range of positions [begin, end): those of position
// i are steps[start[i - begin], start[i - begin + 1]).
struct StaircaseRange {
  size_t begin = 0, end = 0;
  std::vector<uint32_t> start;  // end - begin + 1 entries
  std::vector<Step> steps;
};

// The ranges in order, searched side by side and kept apart (joining them
// would copy every step once more).
struct Staircases {
  std::vector<StaircaseRange> ranges;
  size_t StepCount() const {
    size_t total = 0;
    for (const auto& r : ranges) total += r.steps.size();
    return total;
  }
};

// For every position with at least 3 bytes left, the nearest earlier
// position that begins with the same 3 bytes, or -1 (also for the last two
// positions). This is the first step of every staircase: the ranks sharing
// 3 bytes with a suffix are its whole 3-byte bucket. Large inputs index a
// table by the 3 bytes themselves; smaller ones an open-addressing table
// of about twice their number of distinct triples, so that its set-up
// stays small.
std::vector<int32_t> PreviousTriples(const uint8_t* data, size_t n) {
  std::vector<int32_t> prev(n, -1);
  if (n < kMinMatch) return prev;
  const size_t last = n - kMinMatch + 1;  // positions [0, last) have 3 bytes
  auto key = [&](size_t i) {
    return uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
  };
  constexpr size_t kAhead = 16;
  if (n >= (size_t(1) << 22)) {
    std::vector<int32_t> head(size_t(1) << 24, -1);
    for (size_t i = 0; i < last; ++i) {
      if (i + kAhead < last) __builtin_prefetch(&head[key(i + kAhead)]);
      int32_t& h = head[key(i)];
      prev[i] = h;
      h = static_cast<int32_t>(i);
    }
    return prev;
  }
  // Sized by the number of distinct triples, counted in a bit set.
  size_t distinct = 0;
  {
    std::vector<uint64_t> seen(size_t(1) << 18, 0);
    for (size_t i = 0; i < last; ++i) {
      const uint32_t k = key(i);
      const uint64_t bit = uint64_t(1) << (k & 63);
      distinct += (seen[k >> 6] & bit) == 0;
      seen[k >> 6] |= bit;
    }
  }
  int bits = 4;
  while ((size_t(1) << bits) < 2 * distinct) ++bits;
  const size_t mask = (size_t(1) << bits) - 1;
  struct Slot {
    uint32_t key;  // 3 bytes; UINT32_MAX: empty
    int32_t pos;
  };
  std::vector<Slot> slots(mask + 1, Slot{UINT32_MAX, -1});
  auto home = [&](uint32_t k) { return (k * 2654435761u) >> (32 - bits) & mask; };
  for (size_t i = 0; i < last; ++i) {
    if (i + kAhead < last) __builtin_prefetch(&slots[home(key(i + kAhead))]);
    const uint32_t k = key(i);
    size_t s = home(k);
    while (slots[s].key != k && slots[s].key != UINT32_MAX) s = (s + 1) & mask;
    prev[i] = slots[s].pos;
    slots[s] = {k, static_cast<int32_t>(i)};
  }
  return prev;
}

// For every rank, the longest common prefix of its suffix with any suffix
// that follows another byte (or none: the whole input's): the suffixes of
// a rank's run of equal preceding bytes are bounded on each side by one
// that is not, whose common prefix with it is the running minimum of the
// LCP array since the run's edge. Stored in a byte; kOutsideUnknown stands
// for that value or more.
constexpr uint8_t kOutsideUnknown = 255;

std::vector<uint8_t> OutsideLengths(const uint8_t* data, size_t n, const std::vector<int32_t>& sa,
                                    const std::vector<int32_t>& lcp) {
  std::vector<uint8_t> out(n);
  // edge[j]: rank j begins a run (its preceding byte differs from rank
  // j - 1's). The bytes are read once, fetched ahead.
  std::vector<uint8_t> edge(n + 1, 1);
  constexpr size_t kAhead = 16;
  auto before = [&](size_t j) { return sa[j] > 0 ? int(data[sa[j] - 1]) : 256; };
  int32_t run = 0;
  int last = -1;
  for (size_t j = 0; j < n; ++j) {
    if (j + kAhead < n && sa[j + kAhead] > 0) __builtin_prefetch(data + sa[j + kAhead] - 1);
    const int b = before(j);
    edge[j] = b != last || b == 256;
    last = b;
    run = edge[j] ? lcp[j] : std::min(run, lcp[j]);
    out[j] = static_cast<uint8_t>(std::min<int32_t>(run, kOutsideUnknown));
  }
  for (size_t j = n; j-- > 0;) {
    const int32_t next = j + 1 < n ? lcp[j + 1] : 0;
    run = edge[j + 1] ? next : std::min(run, next);
    out[j] = std::max(out[j], static_cast<uint8_t>(std::min<int32_t>(run, kOutsideUnknown)));
  }
  return out;
}

// Steps of the positions [begin, end) into `steps`, with `start[i - begin]`
// the index of position i's first step. Reads the shared arrays only, so
// that ranges of positions can be searched side by side.
void FindMatchesIn(const uint8_t* data, size_t n, const std::vector<int32_t>& sa,
                   const std::vector<int32_t>& rank, const std::vector<int32_t>& lcp,
                   const MinTree& lcpTree, const std::vector<int32_t>& prev3,
                   const std::vector<uint8_t>& outside, size_t begin, size_t end,
                   std::vector<Step>* steps, std::vector<uint32_t>* start) {
  // Max tree over ranks of the positions before the one searched,
  // starting with every position before `begin`.
  MaxTree maxTree(n);
  // In rank order, so that the writes go to consecutive entries.
  if (begin > 0)
    for (size_t j = 0; j < n; ++j)
      if (static_cast<size_t>(sa[j]) < begin) maxTree.Set(j, sa[j]);
  maxTree.Build();

  // Intervals of up to kScan ranks on a side are found and searched by
  // walking the arrays; wider ones through the trees.
  constexpr size_t kScan = 16;
  start->assign(end - begin + 1, 0);
  steps->reserve(end - begin);
  // The first look at a position's rank misses the cache in every array;
  // those lines are fetched a few positions ahead.
  constexpr size_t kAhead = 12;
  // The full staircases of the position before and of this one.
  std::vector<Step> previous, mine;
  for (size_t i = begin; i < end; ++i) {
    if (i + kAhead < end) {
      const size_t ra = static_cast<size_t>(rank[i + kAhead]);
      __builtin_prefetch(&lcp[ra]);
      __builtin_prefetch(&sa[ra]);
      maxTree.Prefetch(ra);
      lcpTree.Prefetch(ra);
      __builtin_prefetch(&outside[ra]);
      if (prev3[i + kAhead] >= 0) __builtin_prefetch(data + prev3[i + kAhead]);
    }
    (*start)[i - begin] = static_cast<uint32_t>(steps->size());
    const size_t r = static_cast<size_t>(rank[i]);
    const int32_t pos = static_cast<int32_t>(i);
    // The nearest earlier position sharing at least t bytes with i, or -1.
    auto nearest = [&](int32_t t) -> int32_t {
      // Ranks [lo, hi) share at least t bytes with suffix i.
      if (lcp[r] < t && lcp[r + 1] < t) return -1;
      size_t lo = r, hi = r + 1;
      bool wide = false;
      while (lcp[lo] >= t) {
        if (r - lo >= kScan) {
          wide = true;
          break;
        }
        --lo;
      }
      while (!wide && lcp[hi] >= t) {
        if (hi - r >= kScan) {
          wide = true;
          break;
        }
        ++hi;
      }
      if (wide) {
        int64_t l = lcpTree.FindLeft(r, t);
        lo = l < 0 ? 0 : static_cast<size_t>(l);
        hi = std::min(lcpTree.FindRight(r + 1, t), n);
        return maxTree.Max(lo, hi - 1);
      }
      int32_t p = -1;
      for (size_t j = lo; j < hi; ++j)
        if (sa[j] < pos && sa[j] > p) p = sa[j];
      return p;
    };
    // Beyond `searched` bytes every earlier suffix that shares them with
    // suffix i follows the same byte as i does, so its steps are those of
    // position i - 1, one byte shorter at the same distances.
    const int32_t searched = i == begin || outside[r] == kOutsideUnknown ? INT32_MAX : outside[r];
    mine.clear();
    int32_t t = static_cast<int32_t>(kMinMatch);
    // The first step's position is the previous triple (the ranks sharing
    // 3 bytes are the whole bucket); the search by ranks finds the others.
    for (int32_t p = t <= searched ? prev3[i] : -1; p >= 0; p = t <= searched ? nearest(t) : -1) {
      const uint32_t dist = static_cast<uint32_t>(i - p);
      // A match of length L at distance d at the previous position is one
      // of exactly L - 1 here.
      size_t len = 0;
      for (const Step& st : previous)
        if (st.distance == dist) len = st.length - 1;
      if (len < static_cast<size_t>(t)) {
        // Its common length with i: at least t; compare a few bytes
        // directly and ask the LCP tree only for long matches.
        size_t known = static_cast<size_t>(t) - 1;
        size_t limit = std::min<size_t>(n - i, known + 32);
        len = known + CommonLength(data + p + known, data + i + known, limit - known);
        if (len == known + 32 && limit < n - i) {
          size_t pr = static_cast<size_t>(rank[p]);
          len = static_cast<size_t>(pr < r ? lcpTree.Min(pr + 1, r) : lcpTree.Min(r + 1, pr));
        }
      }
      mine.push_back({static_cast<uint32_t>(len), dist});
      t = static_cast<int32_t>(len) + 1;
    }
    if (t > searched)
      for (const Step& st : previous)
        if (st.length > static_cast<uint32_t>(t)) mine.push_back({st.length - 1, st.distance});
    // Of the steps whose distances cost the same number of bits only the
    // last (longest) goes to the parse.
    for (size_t k = 0; k < mine.size(); ++k)
      if (k + 1 == mine.size() ||
          ValueBits(256ull + mine[k].distance) != ValueBits(256ull + mine[k + 1].distance))
        steps->push_back(mine[k]);
    previous.swap(mine);
    maxTree.Insert(r, pos);
  }
  (*start)[end - begin] = static_cast<uint32_t>(steps->size());
}

Staircases FindAllMatches(const uint8_t* data, size_t size, unsigned threads) {
  Staircases out;
  if (size < kMinMatch) {
    // No matches: one range of positions without steps.
    out.ranges.resize(1);
    out.ranges[0].end = size;
    out.ranges[0].start.assign(size + 1, 0);
    return out;
  }
#ifdef LWC_PROFILE
  auto t0 = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    std::fprintf(stderr, "  %s at %.3f s\n", what,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  };
#else
  auto lap = [](const char*) {};
#endif
  std::vector<int32_t> sa = BuildSuffixArray(data, size);
  lap("suffix array");
  std::vector<int32_t> rank;
  std::vector<int32_t> lcp = BuildLcpArray(data, size, sa, &rank, threads);
  lap("lcp");
  MinTree lcpTree(lcp);
  lap("lcp tree");
  std::vector<int32_t> prev3 = PreviousTriples(data, size);
  lap("previous triples");
  std::vector<uint8_t> outside = OutsideLengths(data, size, sa, lcp);
  lap("outside lengths");
  const size_t n = size;
  lcp.push_back(0);  // lcp[n]: the end of the last interval

  // Each range of positions needs a max tree of its own (a little over 4
  // bytes per input byte, counted as 8): at most 1 GiB of them, and ranges
  // of at least 64 KiB.
  size_t parts = threads;
  parts = std::min(parts, std::max<size_t>(1, (size_t(1) << 30) / (8 * n)));
  parts = std::min(parts, std::max<size_t>(1, n >> 16));
  out.ranges.resize(parts);
  for (size_t k = 0; k < parts; ++k) {
    out.ranges[k].begin = n * k / parts;
    out.ranges[k].end = n * (k + 1) / parts;
  }
  auto search = [&](StaircaseRange& range) {
    FindMatchesIn(data, n, sa, rank, lcp, lcpTree, prev3, outside, range.begin, range.end,
                  &range.steps, &range.start);
  };
#if LWC_THREADS
  if (parts > 1) {
    std::vector<std::thread> workers;
    for (size_t k = 0; k < parts; ++k) workers.emplace_back([&, k] { search(out.ranges[k]); });
    for (auto& w : workers) w.join();
  } else {
    search(out.ranges[0]);
  }
#else
  for (auto& range : out.ranges) search(range);
#endif
  lap("search");
  return out;
}

// Costs of the positions [origin, limit) with the minima of their blocks
// of 32 and of 1024 entries as (cost << 32 | position), so that the
// smallest position wins a tie. `origin` is a multiple of 1024. Entries are
// set from the end down, each once after its blocks were cleared, so a
// block's minimum is kept up to date with one comparison per level.
class CostIndex {
 public:
  static constexpr unsigned kShift1 = 5, kShift2 = 10;
  static constexpr size_t kAlign = size_t(1) << kShift2;

  void Reset(size_t origin, size_t limit) {
    origin_ = origin;
    limit_ = limit;
    cost_.resize(limit - origin);
    min1_.assign(((limit - origin) >> kShift1) + 1, UINT64_MAX);
    min2_.assign(((limit - origin) >> kShift2) + 1, UINT64_MAX);
  }
  size_t limit() const { return limit_; }
  uint32_t At(size_t j) const { return cost_[j - origin_]; }
  const uint32_t* Row(size_t j) const { return cost_.data() + (j - origin_); }
  void Set(size_t pos, uint32_t c) {
    const size_t p = pos - origin_;
    cost_[p] = c;
    const uint64_t key = uint64_t(c) << 32 | pos;
    min1_[p >> kShift1] = std::min(min1_[p >> kShift1], key);
    min2_[p >> kShift2] = std::min(min2_[p >> kShift2], key);
  }
  // Adds `delta` to the costs of [from, to) (their blocks must be rebuilt).
  void Shift(size_t from, size_t to, int64_t delta) {
    for (size_t j = from; j < to; ++j)
      cost_[j - origin_] = static_cast<uint32_t>(int64_t(cost_[j - origin_]) + delta);
  }
  // Forgets the block minima of [from, to), both multiples of kAlign (or
  // `to` the limit), so that the entries can be set anew.
  void ClearBlocks(size_t from, size_t to) {
    for (size_t j = (from - origin_) >> kShift1; j <= (to - 1 - origin_) >> kShift1; ++j)
      min1_[j] = UINT64_MAX;
    for (size_t j = (from - origin_) >> kShift2; j <= (to - 1 - origin_) >> kShift2; ++j)
      min2_[j] = UINT64_MAX;
  }
  // Block minima of [from, to) from the entries (bounds as ClearBlocks).
  void RebuildBlocks(size_t from, size_t to) {
    ClearBlocks(from, to);
    for (size_t j = to; j-- > from;) Set(j, At(j));
  }
  // Smallest key over positions [l, r].
  uint64_t RangeMin(size_t l, size_t r) const {
    l -= origin_;
    r -= origin_;
    uint64_t m = UINT64_MAX;
    auto leaves = [&](size_t a, size_t b) {  // [a, b)
      // The smallest cost in one (vectorisable) pass, its position only
      // when it wins.
      uint32_t low = UINT32_MAX;
      for (size_t j = a; j < b; ++j) low = std::min(low, cost_[j]);
      if (a < b && (uint64_t(low) << 32) < m) {
        while (cost_[a] != low) ++a;
        m = std::min(m, uint64_t(low) << 32 | (a + origin_));
      }
    };
    size_t b1 = (l >> kShift1) + 1, e1 = (r + 1) >> kShift1;  // whole blocks [b1, e1)
    if (b1 >= e1) {
      leaves(l, r + 1);
      return m;
    }
    leaves(l, b1 << kShift1);
    leaves(e1 << kShift1, r + 1);
    constexpr unsigned kUp = kShift2 - kShift1;
    size_t b2 = (b1 + (size_t(1) << kUp) - 1) >> kUp, e2 = e1 >> kUp;
    if (b2 >= e2) {
      for (size_t j = b1; j < e1; ++j) m = std::min(m, min1_[j]);
      return m;
    }
    for (size_t j = b1; j < (b2 << kUp); ++j) m = std::min(m, min1_[j]);
    for (size_t j = e2 << kUp; j < e1; ++j) m = std::min(m, min1_[j]);
    for (size_t j = b2; j < e2; ++j) m = std::min(m, min2_[j]);
    return m;
  }

 private:
  size_t origin_ = 0, limit_ = 0;
  std::vector<uint32_t> cost_;
  std::vector<uint64_t> min1_, min2_;
};

// The cheapest parse for a given literal table, by dynamic programming from
// the end: cost[i] = least bits to code data[i..]. A match at i of length
// L with distance d costs ValueBits(256 + d) + ValueBits(L - 3); the length
// code's cost is constant over ranges [2^k + 1, 2^(k+1)], so each range of
// a step is one range-minimum query over cost[i + L].
//
// On several threads the input is cut into segments. Each is first parsed
// on its own, with costs after its end guessed (a slope of bits per byte
// for 64 KiB, matches reaching further left out). Then, from the last
// segment to the first, each segment is parsed again from its end with the
// true costs after it, until a position where the costs found differ from
// the first ones by one constant over every position that any earlier
// position of the segment can reach: from there on the first parse's
// choices are those of the true one (every choice compares costs that all
// differ by that constant) and its costs are the true ones less the
// constant. The result is the same parse as on one thread.
class ExactParser {
 public:
  ExactParser(const uint8_t* data, size_t n, const Staircases& matches, unsigned threads)
      : data_(data), n_(n), matches_(matches) {
    size_t segments = 1;
#if LWC_THREADS
    segments = std::max<size_t>(1, std::min<size_t>(threads, n >> 16));
#else
    (void)threads;
#endif
    for (size_t k = 0; k < segments; ++k)
      bounds_.push_back(n * k / segments / CostIndex::kAlign * CostIndex::kAlign);
    bounds_.push_back(n);
    if (segments > 1) {
      // Per segment, the furthest position that any of its positions up to
      // j can reach.
      reach_.resize(n);
      for (size_t k = 0; k < segments; ++k) {
        size_t hint = 0, furthest = 0;
        for (size_t j = bounds_[k]; j < bounds_[k + 1]; ++j) {
          const Step *first, *last;
          StepsOf(j, &hint, &first, &last);
          furthest = std::max(furthest, j + (last > first ? last[-1].length : 1));
          reach_[j] = static_cast<uint32_t>(furthest);
        }
      }
    }
  }

  std::vector<Item> Parse(const Table& table) {
    litCost_ = LiteralCosts(table);
    // Pruning bound: for j < j2, cost[j2] <= cost[j] + slack[j2]. Cut an
    // optimal parse from j at j2: an item that starts at j2 leaves a parse
    // of the rest as it is; a match that spans j2 leaves a tail that is
    // either a match of the same distance (3 bytes or more, no dearer) or
    // one or two bytes as literals in place of a match of at least 18 bits.
    // So slack[j2] = max(0, literal bits of data[j2] and data[j2 + 1] -
    // 18), and no end position in [i + L, i + end] costs less than
    // cost[i + end] - slack[i + end]: a range whose bound cannot beat the
    // best so far is skipped without changing the result. Steps are tried
    // longest first so that the bound bites.
    constexpr uint32_t kLeastMatchBits = 18;  // ValueBits(256 + 1) + ValueBits(0)
    slack_.resize(n_ + 1);
    slack_[n_] = 0;
    for (size_t j = 0; j < n_; ++j) {
      uint32_t tail = litCost_[data_[j]] + (j + 1 < n_ ? litCost_[data_[j + 1]] : 0);
      slack_[j] = static_cast<uint8_t>(tail > kLeastMatchBits ? tail - kLeastMatchBits : 0);
    }
    choice_.resize(n_);
    whole_.Reset(0, n_ + 1);
    const size_t segments = bounds_.size() - 1;
    if (segments == 1) {
      whole_.Set(n_, 0);
      ParseSegment(0, n_, &whole_);
    } else {
#if LWC_THREADS
      std::vector<CostIndex> own(segments);
      std::vector<std::thread> workers;
      for (size_t k = 0; k < segments; ++k)
        workers.emplace_back([&, k] { FirstParse(k, &own[k]); });
      for (auto& w : workers) w.join();
      for (size_t k = segments - 1; k-- > 0;) Reparse(k);
#endif
    }
    slope16_ = n_ ? std::max<uint64_t>(16, uint64_t(whole_.At(0)) * 16 / n_) : 64;
    std::vector<Item> items;
    for (size_t i = 0; i < n_;) {
      if (choice_[i].length == 0) {
        AddLiterals(&items, 1);
        ++i;
      } else {
        items.push_back(choice_[i]);
        i += choice_[i].length;
      }
    }
    return items;
  }

 private:
  static constexpr size_t kGuessed = size_t(1) << 16;  // positions after a segment

  // The steps of position j; `hint` is the range searched last.
  void StepsOf(size_t j, size_t* hint, const Step** first, const Step** last) const {
    const auto& ranges = matches_.ranges;
    while (j < ranges[*hint].begin) --*hint;
    while (j >= ranges[*hint].end) ++*hint;
    const StaircaseRange& range = ranges[*hint];
    *first = range.steps.data() + range.start[j - range.begin];
    *last = range.steps.data() + range.start[j - range.begin + 1];
  }

  // Segment k parsed with the costs after it guessed, into `own`; its
  // choices into choice_, its costs into whole_ (blocks rebuilt).
  void FirstParse(size_t k, CostIndex* own) {
    const size_t a = bounds_[k], b = bounds_[k + 1];
    const size_t limit = std::min(n_ + 1, b + kGuessed);
    own->Reset(a, limit);
    for (size_t j = limit; j-- > b;) own->Set(j, static_cast<uint32_t>(slope16_ * (n_ - j) / 16));
    ParseSegment(a, b, own);
    for (size_t j = a; j < b; ++j) whole_.Set(j, own->At(j));  // writes only this segment
    if (k + 1 == bounds_.size() - 1) whole_.Set(n_, 0);
    *own = CostIndex();  // its memory back before the next phase
  }

  // Segment k parsed again from its end with the true costs after it.
  void Reparse(size_t k) {
    const size_t a = bounds_[k], b = bounds_[k + 1];
    whole_.ClearBlocks(a, b);
    size_t hint = matches_.ranges.size() - 1;
    int64_t lastDelta = 0;
    size_t sameTo = 0;  // the costs of [i, sameTo] differ from the first ones by delta
    for (size_t i = b; i-- > a;) {
      const uint32_t first = whole_.At(i);
      Item pick;
      const uint64_t best = Evaluate(i, &hint, whole_, &pick);
      choice_[i] = pick;
      whole_.Set(i, static_cast<uint32_t>(best));
      const int64_t delta = int64_t(best) - int64_t(first);
      sameTo = (i + 1 < b && delta == lastDelta) ? sameTo : i;
      lastDelta = delta;
      if (i > a && reach_[i - 1] <= sameTo) {
        whole_.Shift(a, i, delta);
        break;
      }
    }
    whole_.RebuildBlocks(a, b);
  }

  // Positions [a, b) from the end down into `index`, which holds the costs
  // of the positions after them.
  void ParseSegment(size_t a, size_t b, CostIndex* index) {
    size_t hint = matches_.ranges.size() - 1;
    for (size_t i = b; i-- > a;) {
      Item pick;
      const uint64_t best = Evaluate(i, &hint, *index, &pick);
      choice_[i] = pick;
      index->Set(i, static_cast<uint32_t>(best));
    }
  }

  // The least cost of coding data[i..] given the costs after i in `index`
  // (matches ending at its limit or beyond are left out), and its item.
  uint64_t Evaluate(size_t i, size_t* hint, const CostIndex& index, Item* pick) const {
    uint64_t best = uint64_t(litCost_[data_[i]]) + index.At(i + 1);
    *pick = {0, 0};
    const Step *first, *last;
    StepsOf(i, hint, &first, &last);
    const uint32_t longest = static_cast<uint32_t>(index.limit() - 1 - i);
    const uint8_t* slack = slack_.data();
    for (const Step* s = last; s-- > first;) {
      const Step& st = *s;
      const uint32_t from = s > first ? s[-1].length + 1 : kMinMatch;
      const uint32_t dcost = ValueBits(256ull + st.distance);
      uint32_t end = std::min(st.length, longest);
      if (end < from) continue;
      // The whole step at once: no length of it is cheaper than its
      // shortest one's code, and no end position beats the bound of its
      // last one.
      if (int64_t(dcost + ValueBits(from - kMinMatch)) + int64_t(index.At(i + end)) -
              int64_t(slack[i + end]) >=
          int64_t(best))
        continue;
      while (end >= from) {
        // The length class of `end`: lengths sharing ValueBits(L - 3),
        // which are [2^k + 1, 2^(k+1)].
        unsigned k = ValueBits(end - kMinMatch) / 2;
        uint32_t L = std::max(from, (uint32_t(1) << k) + 1);
        uint32_t base = dcost + 2 * k;
        if (int64_t(base) + int64_t(index.At(i + end)) - int64_t(slack[i + end]) <
            int64_t(best)) {
          if (end - L < 64) {
            // A short range: its minimum in one (vectorisable) pass, the
            // position only when it wins.
            const uint32_t* c0 = index.Row(i);
            uint32_t low = UINT32_MAX;
            for (uint32_t m = L; m <= end; ++m) low = std::min(low, c0[m]);
            if (base + uint64_t(low) < best) {
              best = base + uint64_t(low);
              uint32_t m = L;
              while (c0[m] != low) ++m;
              *pick = {m, st.distance};
            }
          } else {
            uint64_t key = index.RangeMin(i + L, i + end);
            uint64_t c = base + (key >> 32);
            if (c < best) {
              best = c;
              *pick = {static_cast<uint32_t>((key & 0xFFFFFFFFu) - i), st.distance};
            }
          }
        }
        end = L - 1;
      }
    }
    return best;
  }

  const uint8_t* data_;
  size_t n_;
  const Staircases& matches_;
  std::vector<size_t> bounds_;  // segment k is [bounds_[k], bounds_[k + 1])
  std::vector<uint32_t> reach_;
  std::array<uint32_t, 256> litCost_{};
  std::vector<uint8_t> slack_;
  std::vector<Item> choice_;
  CostIndex whole_;
  uint64_t slope16_ = 64;  // guessed bits per byte, in sixteenths
};

}  // namespace

uint64_t ExactParseBits(const uint8_t* data, size_t size, const uint8_t* table, unsigned threads) {
  if (size == 0) return 0;
  Table t;
  std::copy(table, table + 256, t.begin());
  Staircases matches = FindAllMatches(data, size, std::max(1u, threads));
  ExactParser parser(data, size, matches, std::max(1u, threads));
  return ParseBits(data, parser.Parse(t), t);
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, Level level, unsigned threads) {
  if (size == 0 || size > UINT32_MAX) return {};
  const std::array<uint64_t, 256> byteCounts = ByteCounts(data, size);
  Table table = RankTable(byteCounts, IdentityTable());
  // The exact parse keeps about 60 bytes of working data per input byte
  // and counts bits in 32 bits; beyond kBestLimit the fast parse is used.
  if (level == Level::Fast || size > kBestLimit) {
    std::vector<Item> items = FastParse(data, size, table, byteCounts);
    Table ranked = RankTable(LiteralCounts(data, items), table);
    return Emit(data, size, items, ranked);
  }
#ifdef LWC_PROFILE
  auto t0 = std::chrono::steady_clock::now();
#endif
  if (threads == 0) {
#if LWC_THREADS
    threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
#else
    threads = 1;
#endif
  }
  Staircases matches = FindAllMatches(data, size, threads);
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
  return Emit(data, size, bestItems, bestTable);
}

}  // namespace lwc
