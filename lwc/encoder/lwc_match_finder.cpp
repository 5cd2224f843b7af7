#include "lwc/encoder/lwc_match_finder.h"

#include <algorithm>
#include <limits>
#ifdef LWC_PROFILE
#include <chrono>
#include <cstdio>
#endif

#include "lwc/encoder/lwc_bits.h"
#include "lwc/encoder/lwc_parse.h"
#include "lwc/encoder/lwc_suffix_array.h"
#include "lwc/encoder/lwc_threads.h"

namespace lwc {

namespace {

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

// `pick` (min or max) over entries [l, r] (l <= r) of the levels built by
// BuildLevels: partial blocks at both ends on each level, whole blocks one
// level up.
template <typename Pick>
int32_t PickOver(const std::vector<std::vector<int32_t>>& levels, size_t l, size_t r,
                 int32_t none, Pick pick) {
  int32_t m = none;
  for (size_t k = 0;; ++k) {
    const int32_t* v = levels[k].data();
    if (r - l < 2 * kBlock) {
      for (size_t j = l; j <= r; ++j) m = pick(m, v[j]);
      return m;
    }
    for (; l & (kBlock - 1); ++l) m = pick(m, v[l]);
    for (; (r & (kBlock - 1)) != kBlock - 1; --r) m = pick(m, v[r]);
    l >>= kBlockShift;
    r >>= kBlockShift;
  }
}

// Min tree over the LCP array, with searches for the nearest entry below a
// threshold on either side. Entries from values.size() on hold 0, so a
// search to the right always ends by values.size().
class MinTree {
 public:
  // Takes the values over as its lowest level (the LCP array is not kept
  // twice), padded with 0 to whole blocks.
  explicit MinTree(std::vector<int32_t> values) {
    values.resize((values.size() + 1 + kBlock - 1) / kBlock * kBlock, 0);
    levels_.push_back(std::move(values));
    BuildLevels(&levels_, 0, [](int32_t a, int32_t b) { return std::min(a, b); });
  }
  // The values, with 0 from the original size on.
  const std::vector<int32_t>& Values() const { return levels_[0]; }
  // Fetches the second level's entry of `i` (the first is the LCP array).
  void Prefetch(size_t i) const {
    if (levels_.size() > 1) __builtin_prefetch(&levels_[1][i >> kBlockShift]);
  }
  // Minimum over entries [l, r], l <= r.
  int32_t Min(size_t l, size_t r) const {
    return PickOver(levels_, l, r, std::numeric_limits<int32_t>::max(),
                    [](int32_t a, int32_t b) { return std::min(a, b); });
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
    return PickOver(levels_, l, r, -1, [](int32_t a, int32_t b) { return std::max(a, b); });
  }

 private:
  std::vector<std::vector<int32_t>> levels_;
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
  // Sized by the number of distinct triples, counted in a bit set (2 MiB,
  // worth clearing only for inputs that are not small themselves).
  size_t distinct = last;
  if (last >= (size_t(1) << 16)) {
    distinct = 0;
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
// the index of position i's first step; no step reaches further back than
// `maxDistance`. Reads the shared arrays only, so
// that ranges of positions can be searched side by side.
void FindMatchesIn(const uint8_t* data, size_t n, const std::vector<int32_t>& sa,
                   const std::vector<int32_t>& rank, const std::vector<int32_t>& lcp,
                   const MinTree& lcpTree, const std::vector<int32_t>& prev3,
                   const std::vector<uint8_t>& outside, size_t begin, size_t end,
                   size_t maxDistance, std::vector<Step>* steps, std::vector<uint32_t>* start) {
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
    // The nearest position for a length is never nearer for a longer one,
    // so the staircase ends at the first position beyond the window; past
    // `searched` the previous position's steps are within it as well.
    for (int32_t p = t <= searched ? prev3[i] : -1; p >= 0 && i - static_cast<size_t>(p) <= maxDistance;
         p = t <= searched ? nearest(t) : -1) {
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

}  // namespace

Staircases FindAllMatches(const uint8_t* data, size_t size, unsigned threads) {
  return FindWindowMatches(data, size, 0, size, threads);
}

Staircases FindWindowMatches(const uint8_t* data, size_t size, size_t from, size_t maxDistance,
                             unsigned threads) {
  Staircases out;
  if (size < kMinMatch || maxDistance == 0) {
    // No matches: one range of positions without steps.
    out.ranges.resize(1);
    out.ranges[0].begin = from;
    out.ranges[0].end = size;
    out.ranges[0].start.assign(size - from + 1, 0);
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
  std::vector<uint8_t> outside = OutsideLengths(data, size, sa, lcp);
  lap("outside lengths");
  // The tree's lowest level is the LCP array, with lcp[n] = 0 ending the
  // last interval.
  const MinTree lcpTree(std::move(lcp));
  lap("lcp tree");
  std::vector<int32_t> prev3 = PreviousTriples(data, size);
  lap("previous triples");
  const size_t n = size;

  // Each range of positions needs a max tree of its own (a little over 4
  // bytes per byte searched over, counted as 8): at most 1 GiB of them
  // (512 MiB in a 32-bit address space; the best level's window and
  // segment make that four trees), and ranges of at least 64 KiB.
  const size_t treeBudget = sizeof(void*) >= 8 ? size_t(1) << 30 : size_t(1) << 29;
  size_t parts = threads;
  parts = std::min(parts, std::max<size_t>(1, treeBudget / (8 * n)));
  const size_t searched = n - from;
  parts = std::min(parts, std::max<size_t>(1, searched >> 16));
  out.ranges.resize(parts);
  for (size_t k = 0; k < parts; ++k) {
    out.ranges[k].begin = from + searched * k / parts;
    out.ranges[k].end = from + searched * (k + 1) / parts;
  }
  auto search = [&](StaircaseRange& range) {
    FindMatchesIn(data, n, sa, rank, lcpTree.Values(), lcpTree, prev3, outside, range.begin,
                  range.end,
                  maxDistance, &range.steps, &range.start);
  };
  RunSideBySide(parts, [&](size_t k) { search(out.ranges[k]); });
  lap("search");
  return out;
}

}  // namespace lwc
