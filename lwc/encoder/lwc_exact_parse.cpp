#include "lwc/encoder/lwc_exact_parse.h"

#include <algorithm>
#include <array>

#include "lwc/encoder/lwc_bits.h"
#include "lwc/encoder/lwc_threads.h"

namespace lwc {

namespace {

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

}  // namespace

// The cheapest parse for a given literal table, by dynamic programming from
// the end: cost[i] = least bits to code data[i..]. A match at i of length
// L with distance d costs ValueBits(256 + d) + ValueBits(L - 3); the length
// code's cost is constant over ranges [2^k + 1, 2^(k+1)], so each range of
// a step is one range-minimum query over cost[i + L].
//
// On several threads the input is cut into segments. Each is first parsed
// on its own, with costs after its end guessed (a slope of bits per byte
// for 64 KiB; matches reaching further are left out). Then, from the last
// segment to the first, each segment is parsed again from its end with the
// true costs after it, until a position where the costs found differ from
// the first ones by one constant over every position that any earlier
// position of the segment can reach: from there on the first parse's
// choices are those of the true one (every choice compares costs that all
// differ by that constant) and its costs are the true ones less the
// constant. The result is the same parse as on one thread.
class ExactParser::Impl {
 public:
  Impl(const uint8_t* data, size_t n, const Staircases& matches, unsigned threads)
      : data_(data), n_(n), matches_(matches) {
    const size_t segments = std::max<size_t>(1, std::min<size_t>(threads, n >> 16));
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
      RunSideBySide(segments, [&](size_t k) { FirstParse(k); });
      for (size_t k = segments - 1; k-- > 0;) Reparse(k);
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

  // Segment k parsed with the costs after it guessed, in an index of its
  // own; its choices into choice_, its costs into whole_ (only this
  // segment's entries and blocks are written).
  void FirstParse(size_t k) {
    const size_t a = bounds_[k], b = bounds_[k + 1];
    const size_t limit = std::min(n_ + 1, b + kGuessed);
    CostIndex own;
    own.Reset(a, limit);
    for (size_t j = limit; j-- > b;) own.Set(j, static_cast<uint32_t>(slope16_ * (n_ - j) / 16));
    ParseSegment(a, b, &own);
    for (size_t j = a; j < b; ++j) whole_.Set(j, own.At(j));
    if (k + 1 == bounds_.size() - 1) whole_.Set(n_, 0);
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
    // Longest step first (written without stepping below `first`, which
    // may be null for a position without steps).
    for (const Step* s = last; s != first;) {
      const Step& st = *--s;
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
        if (int64_t(base) + int64_t(index.At(i + end)) - int64_t(slack[i + end]) < int64_t(best)) {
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

ExactParser::ExactParser(const uint8_t* data, size_t n, const Staircases& matches, unsigned threads)
    : impl_(new Impl(data, n, matches, threads)) {}

ExactParser::~ExactParser() = default;

std::vector<Item> ExactParser::Parse(const Table& table) { return impl_->Parse(table); }

}  // namespace lwc
