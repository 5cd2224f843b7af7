#include "package/lwc_suffix_array.h"

#include <algorithm>

namespace lwc {
namespace {

// Induced sorting over an integer alphabet 0..upper. Sorts the LMS
// suffixes by their LMS substrings, names them, recurses on the names when
// they are not all distinct, and induces the full order from the sorted
// LMS suffixes.
std::vector<int32_t> SaIs(const std::vector<int32_t>& s, int32_t upper) {
  const int32_t n = static_cast<int32_t>(s.size());
  if (n == 0) return {};
  if (n == 1) return {0};
  if (n == 2) return s[0] < s[1] ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{1, 0};

  std::vector<int32_t> sa(n);
  std::vector<bool> ls(n);  // true: S-type
  for (int32_t i = n - 2; i >= 0; --i)
    ls[i] = (s[i] == s[i + 1]) ? ls[i + 1] : (s[i] < s[i + 1]);

  // Bucket starts: sumL[c] = first slot of bucket c (its L part),
  // sumS[c] = first slot of bucket c's S part.
  std::vector<int32_t> sumL(upper + 2, 0), sumS(upper + 2, 0);
  for (int32_t i = 0; i < n; ++i) {
    if (!ls[i])
      ++sumS[s[i]];
    else
      ++sumL[s[i] + 1];
  }
  for (int32_t c = 0; c <= upper; ++c) {
    sumS[c] += sumL[c];
    sumL[c + 1] += sumS[c];
  }

  std::vector<int32_t> buf(upper + 2);
  auto induce = [&](const std::vector<int32_t>& lms) {
    std::fill(sa.begin(), sa.end(), -1);
    std::copy(sumS.begin(), sumS.end(), buf.begin());
    for (int32_t d : lms) {
      if (d == n) continue;
      sa[buf[s[d]]++] = d;
    }
    std::copy(sumL.begin(), sumL.end(), buf.begin());
    sa[buf[s[n - 1]]++] = n - 1;
    for (int32_t i = 0; i < n; ++i) {
      int32_t v = sa[i];
      if (v >= 1 && !ls[v - 1]) sa[buf[s[v - 1]]++] = v - 1;
    }
    std::copy(sumL.begin(), sumL.end(), buf.begin());
    for (int32_t i = n - 1; i >= 0; --i) {
      int32_t v = sa[i];
      if (v >= 1 && ls[v - 1]) sa[--buf[s[v - 1] + 1]] = v - 1;
    }
  };

  std::vector<int32_t> lmsMap(n + 1, -1);
  int32_t m = 0;
  for (int32_t i = 1; i < n; ++i)
    if (!ls[i - 1] && ls[i]) lmsMap[i] = m++;
  std::vector<int32_t> lms;
  lms.reserve(m);
  for (int32_t i = 1; i < n; ++i)
    if (!ls[i - 1] && ls[i]) lms.push_back(i);

  induce(lms);

  if (m > 0) {
    std::vector<int32_t> sortedLms;
    sortedLms.reserve(m);
    for (int32_t v : sa)
      if (lmsMap[v] != -1) sortedLms.push_back(v);
    std::vector<int32_t> recS(m);
    int32_t recUpper = 0;
    recS[lmsMap[sortedLms[0]]] = 0;
    for (int32_t i = 1; i < m; ++i) {
      int32_t l = sortedLms[i - 1], r = sortedLms[i];
      int32_t endL = (lmsMap[l] + 1 < m) ? lms[lmsMap[l] + 1] : n;
      int32_t endR = (lmsMap[r] + 1 < m) ? lms[lmsMap[r] + 1] : n;
      bool same = true;
      if (endL - l != endR - r) {
        same = false;
      } else {
        while (l < endL) {
          if (s[l] != s[r]) break;
          ++l;
          ++r;
        }
        if (l == n || s[l] != s[r]) same = false;
      }
      if (!same) ++recUpper;
      recS[lmsMap[sortedLms[i]]] = recUpper;
    }
    std::vector<int32_t> recSa = SaIs(recS, recUpper);
    for (int32_t i = 0; i < m; ++i) sortedLms[i] = lms[recSa[i]];
    induce(sortedLms);
  }
  return sa;
}

}  // namespace

std::vector<int32_t> BuildSuffixArray(const uint8_t* data, size_t size) {
  std::vector<int32_t> s(data, data + size);
  return SaIs(s, 255);
}

std::vector<int32_t> BuildLcpArray(const uint8_t* data, size_t size,
                                   const std::vector<int32_t>& sa, std::vector<int32_t>* rank) {
  const int32_t n = static_cast<int32_t>(size);
  rank->assign(n, 0);
  for (int32_t i = 0; i < n; ++i) (*rank)[sa[i]] = i;
  std::vector<int32_t> lcp(n, 0);
  int32_t h = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (h > 0) --h;
    int32_t r = (*rank)[i];
    if (r == 0) {
      h = 0;
      continue;
    }
    int32_t j = sa[r - 1];
    while (i + h < n && j + h < n && data[i + h] == data[j + h]) ++h;
    lcp[r] = h;
  }
  return lcp;
}

}  // namespace lwc
