#include "lwc/encoder/lwc_suffix_array.h"

#include <algorithm>
#include <cstring>

#include "lwc/encoder/lwc_threads.h"

namespace lwc {
namespace {

// Suffix types, one bit per position: set for S-type (the suffix is
// smaller than the one after it), clear for L-type. n/8 bytes.
class TypeBits {
 public:
  // Right to left: the last suffix is L-type (the end of the string sorts
  // below every symbol); before it, a suffix is S-type when its symbol is
  // smaller than the next, or equal to it and the next suffix is S-type.
  template <typename Char>
  TypeBits(const Char* s, int32_t n) : words_((static_cast<size_t>(n) + 63) / 64, 0) {
    uint64_t word = 0;
    uint64_t type = 0;
    for (int32_t i = n - 2; i >= 0; --i) {
      type = uint64_t(s[i] < s[i + 1]) | (uint64_t(s[i] == s[i + 1]) & type);
      word |= type << (i & 63);
      if ((i & 63) == 0) {
        words_[i >> 6] = word;
        word = 0;
      }
    }
  }
  bool S(int32_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  // Leftmost S: an S-type suffix right after an L-type one.
  bool Lms(int32_t i) const { return i > 0 && S(i) && !S(i - 1); }
  const void* WordOf(int32_t i) const { return &words_[i >> 6]; }

  // Calls f(i) for each LMS position i, from the right, a word at a time.
  template <typename F>
  void ForEachLmsFromRight(F f) const {
    for (size_t w = words_.size(); w-- > 0;) {
      // Position 0 has no left neighbour and is never LMS: shift in a 1.
      uint64_t leftS = (words_[w] << 1) | (w > 0 ? words_[w - 1] >> 63 : 1);
      uint64_t lms = words_[w] & ~leftS;
      while (lms != 0) {
        int bit = 63 - __builtin_clzll(lms);
        f(static_cast<int32_t>(w * 64 + bit));
        lms ^= uint64_t(1) << bit;
      }
    }
  }

 private:
  std::vector<uint64_t> words_;
};

inline void Prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

inline void PrefetchForWrite(void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

// How many slots the induction loops look ahead to prefetch the text byte
// before the suffix they will meet there: the text reads are the random
// accesses that dominate the sort.
constexpr int32_t kAhead = 24;

// Induces the order of all suffixes from the LMS suffixes already at the
// ends of their buckets (the rest of sa holding -1). `start` holds the K+1
// bucket boundaries, `ptr` is K slots of scratch.
//
// Left to right, a suffix v met in sa puts v-1 at the head of its bucket
// when v-1 is L-type. Only L-type and LMS suffixes are in sa during that
// scan, and for both, v-1 is L-type exactly when s[v-1] >= s[v], so the
// test needs no type lookup. Right to left, v-1 is S-type when s[v-1] <
// s[v], or when they are equal and v is S-type; the scan puts v-1 at the
// tail of its bucket whenever s[v-1] <= s[v], without looking up v's type.
// That is the same: by the time the scan reaches the L part of a bucket,
// every S-type suffix of the bucket is in place and the bucket's tail
// pointer stands at the top of its L part; the L-type suffixes it then
// puts there are those whose successor is in the same bucket, in the order
// of their successors, which is where and how the left-to-right scan has
// already put them. They overwrite themselves.
template <typename Char>
void Induce(const Char* s, int32_t* sa, int32_t n, const int32_t* start, int32_t* ptr,
            int32_t K) {
  std::copy(start, start + K, ptr);
  // The last suffix is L-type (the end sorts below every symbol) and the
  // smallest of its bucket.
  sa[ptr[s[n - 1]]++] = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) {
      int32_t w = sa[i + 2 * kAhead];
      Prefetch(s + (w > 0 ? w - 1 : 0));
    }
    if (sizeof(Char) > 1 && i + kAhead < n) {
      int32_t w = sa[i + kAhead];
      if (w > 0) Prefetch(ptr + s[w - 1]);
    }
    int32_t v = sa[i];
    if (v > 0) {
      Char c0 = s[v - 1];
      if (c0 >= s[v]) sa[ptr[c0]++] = v - 1;
    }
  }
  for (int32_t c = 0; c < K; ++c) ptr[c] = start[c + 1];
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i >= 2 * kAhead) {
      int32_t w = sa[i - 2 * kAhead];
      Prefetch(s + (w > 0 ? w - 1 : 0));
    }
    if (sizeof(Char) > 1 && i >= kAhead) {
      int32_t w = sa[i - kAhead];
      if (w > 0) Prefetch(ptr + s[w - 1]);
    }
    int32_t v = sa[i];
    if (v > 0) {
      Char c0 = s[v - 1];
      if (c0 <= s[v]) sa[--ptr[c0]] = v - 1;
    }
  }
}

// SA-IS over the alphabet 0..K-1: writes the suffix array of s[0..n) into
// sa[0..n). Sorts the LMS substrings by one induction, names them, and when
// the names are not all distinct sorts the string of names recursively; a
// second induction from the sorted LMS suffixes gives the full order.
//
// The recursion works inside sa: there are at most n/2 LMS positions, two
// apart at least, so the name of the LMS position p can wait in
// sa[m + p/2] while the sorted LMS positions fill sa[0..m); the string of
// names is then packed into sa[n-m..n) and its own suffix array built in
// sa[0..m).
template <typename Char>
void SaIs(const Char* s, int32_t* sa, int32_t n, int32_t K) {
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  const TypeBits types(s, n);

  std::vector<int32_t> start(static_cast<size_t>(K) + 1, 0), ptr(K);
  for (int32_t i = 0; i < n; ++i) ++start[s[i] + 1];
  for (int32_t c = 0; c < K; ++c) start[c + 1] += start[c];

  // Sort the LMS substrings: LMS positions at their bucket ends in any
  // order, then one induction.
  std::fill(sa, sa + n, -1);
  for (int32_t c = 0; c < K; ++c) ptr[c] = start[c + 1];
  int32_t m = 0;
  int32_t lastLms = -1;
  types.ForEachLmsFromRight([&](int32_t i) {
    sa[--ptr[s[i]]] = i;
    if (m++ == 0) lastLms = i;
  });
  Induce(s, sa, n, start.data(), ptr.data(), K);

  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) Prefetch(types.WordOf(sa[i + kAhead]));
    int32_t v = sa[i];
    if (types.Lms(v)) sa[j++] = v;
  }

  // Length of each LMS substring (from its position to the next LMS
  // position, both included), by the slot of its position.
  std::fill(sa + m, sa + n, -1);
  int32_t next = -1;
  types.ForEachLmsFromRight([&](int32_t i) {
    sa[m + i / 2] = next < 0 ? n - i : next - i + 1;
    next = i;
  });
  // Name them in sorted order: equal neighbours share a name. Equal
  // symbols over an equal length mean equal types too, since both end on an
  // S-type symbol. The last LMS substring runs into the end of the string
  // and equals no other.
  int32_t names = 0;
  for (int32_t i = 0, prev = -1, prevLen = 0; i < m; ++i) {
    if (i + kAhead < m) {
      int32_t w = sa[i + kAhead];
      Prefetch(sa + m + w / 2);
      Prefetch(s + w);
    }
    int32_t p = sa[i];
    int32_t len = sa[m + p / 2];
    bool same = prev >= 0 && len == prevLen && p != lastLms && prev != lastLms &&
                std::memcmp(s + p, s + prev, sizeof(Char) * static_cast<size_t>(len)) == 0;
    if (!same) ++names;
    sa[m + p / 2] = names - 1;
    prev = p;
    prevLen = len;
  }

  if (names < m) {
    // Pack the names in text order into sa[n-m..n), sort that string.
    j = n - 1;
    for (int32_t i = n - 1; i >= m; --i)
      if (sa[i] >= 0) sa[j--] = sa[i];
    int32_t* reduced = sa + n - m;
    SaIs<int32_t>(reduced, sa, m, names);
    // Its suffixes are indices of LMS positions: list them over the
    // string of names, then map.
    j = m - 1;
    types.ForEachLmsFromRight([&](int32_t i) { reduced[j--] = i; });
    for (int32_t i = 0; i < m; ++i) {
      if (i + kAhead < m) Prefetch(reduced + sa[i + kAhead]);
      sa[i] = reduced[sa[i]];
    }
  }
  // With all names distinct, the order of the LMS substrings already is
  // that of the LMS suffixes.

  // Sorted LMS suffixes to the ends of their buckets, keeping their order;
  // a suffix never moves below its index in sa[0..m).
  std::fill(sa + m, sa + n, -1);
  for (int32_t c = 0; c < K; ++c) ptr[c] = start[c + 1];
  for (int32_t i = m - 1; i >= 0; --i) {
    if (i >= kAhead) Prefetch(s + sa[i - kAhead]);
    int32_t p = sa[i];
    sa[i] = -1;
    sa[--ptr[s[p]]] = p;
  }
  Induce(s, sa, n, start.data(), ptr.data(), K);
}

// Runs body(begin, end) over `parts` consecutive ranges of [0, n) side by
// side.
template <typename Body>
void ForRanges(int32_t n, unsigned parts, const Body& body) {
  // Ranges below 64 Ki positions are not worth a thread.
  parts = std::max(1u, std::min<unsigned>(parts, static_cast<unsigned>(n >> 16)));
  auto bound = [&](unsigned k) { return static_cast<int32_t>(int64_t(n) * k / parts); };
  if (parts == 1) {
    body(0, n);
    return;
  }
  RunSideBySide(parts, [&](size_t k) {
    body(bound(static_cast<unsigned>(k)), bound(static_cast<unsigned>(k) + 1));
  });
}

// Length of the common prefix of data[a..n) and data[b..n) past the first
// h bytes, which are known to match.
inline int32_t Extend(const uint8_t* data, int32_t n, int32_t a, int32_t b, int32_t h) {
  const int32_t limit = n - std::max(a, b);
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (h + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, data + a + h, 8);
    std::memcpy(&y, data + b + h, 8);
    if (x != y) return h + (__builtin_ctzll(x ^ y) >> 3);
    h += 8;
  }
#endif
  while (h < limit && data[a + h] == data[b + h]) ++h;
  return h;
}

}  // namespace

std::vector<int32_t> BuildSuffixArray(const uint8_t* data, size_t size) {
  std::vector<int32_t> sa(size);
  if (size > 0) SaIs<uint8_t>(data, sa.data(), static_cast<int32_t>(size), 256);
  return sa;
}

// The permuted LCP (Φ) method: with phi[i] the suffix sorted just before
// suffix i, plcp[i] = lcp of suffixes i and phi[i] satisfies plcp[i] >=
// plcp[i-1] - 1, so it is computed in text order with one random text
// access per position. Any range of positions can start from 0, which is
// what lets the ranges run on threads with the same result.
std::vector<int32_t> BuildLcpArray(const uint8_t* data, size_t size,
                                   const std::vector<int32_t>& sa, std::vector<int32_t>* rank,
                                   unsigned threads) {
  const int32_t n = static_cast<int32_t>(size);
  std::vector<int32_t> lcp;
  lcp.reserve(size + 1);  // room for the caller's closing entry
  lcp.resize(size);
  rank->resize(size);
  if (n == 0) return lcp;
  int32_t* buf = rank->data();  // phi, then plcp, then rank
  const int32_t* order = sa.data();
  ForRanges(n, threads, [&](int32_t lo, int32_t hi) {
    for (int32_t r = lo; r < hi; ++r) {
      if (r + kAhead < hi) PrefetchForWrite(buf + order[r + kAhead]);
      buf[order[r]] = r > 0 ? order[r - 1] : -1;
    }
  });
  ForRanges(n, threads, [&](int32_t lo, int32_t hi) {
    int32_t h = 0;
    for (int32_t i = lo; i < hi; ++i) {
      // h - kAhead bounds the common prefix kAhead positions on, where
      // that comparison will start reading.
      if (i + kAhead < hi) {
        int32_t w = buf[i + kAhead];
        Prefetch(data + (w < 0 ? 0 : w + std::max(0, h - kAhead)));
      }
      int32_t j = buf[i];
      if (j < 0) {
        buf[i] = 0;
        h = 0;
        continue;
      }
      h = Extend(data, n, i, j, h);
      buf[i] = h;
      if (h > 0) --h;
    }
  });
  // Each position is read (plcp) and then overwritten (rank) by the one r
  // that sorts it, so one pass does both.
  int32_t* out = lcp.data();
  ForRanges(n, threads, [&](int32_t lo, int32_t hi) {
    for (int32_t r = lo; r < hi; ++r) {
      if (r + kAhead < hi) PrefetchForWrite(buf + order[r + kAhead]);
      int32_t p = order[r];
      out[r] = buf[p];
      buf[p] = r;
    }
  });
  return lcp;
}

}  // namespace lwc
