// Generated inputs for the codec tests: text-like, binary-like, runs,
// random bytes, and data repeating from far back.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace codec_data {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t size, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
  return out;
}

// Words from a small vocabulary with punctuation and line breaks.
inline Bytes Text(size_t size, uint32_t seed) {
  static const char* const words[] = {
      "the",   "of",     "and",     "to",      "in",       "a",       "is",     "that",
      "for",   "it",     "as",      "was",     "with",     "be",      "by",     "on",
      "not",   "he",     "this",    "are",     "or",       "his",     "from",   "at",
      "which", "but",    "have",    "an",      "had",      "they",    "you",    "were",
      "their", "one",    "all",     "we",      "can",      "her",     "has",    "there",
      "been",  "if",     "more",    "when",    "will",     "would",   "who",    "so",
      "license", "software", "program", "copyright", "distribute", "modify", "version",
      "installer", "package", "folder", "extract"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof words[0])];
    for (const char* c = w; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
    uint32_t r = rng() % 16;
    out.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
  }
  out.resize(size);
  return out;
}

// Little-endian records with slowly changing fields, as in tables and
// executables.
inline Bytes Records(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  uint32_t a = 0x1000, b = 7;
  while (out.size() < size) {
    a += rng() % 64;
    if (rng() % 8 == 0) b = rng() % 300;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(a >> (8 * i)));
    out.push_back(static_cast<uint8_t>(b));
    out.push_back(static_cast<uint8_t>(b >> 8));
    out.push_back(0);
    out.push_back(0xFF);
  }
  out.resize(size);
  return out;
}

inline Bytes Run(size_t size, uint8_t value) { return Bytes(size, value); }

// `chunk` random bytes, `gap` other random bytes, then the first chunk
// again: a match that only a window over the whole input can find.
inline Bytes FarRepeat(size_t chunk, size_t gap, uint32_t seed) {
  Bytes first = RandomBytes(chunk, seed);
  Bytes middle = RandomBytes(gap, seed + 1);
  Bytes out = first;
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), first.begin(), first.end());
  return out;
}

}  // namespace codec_data
