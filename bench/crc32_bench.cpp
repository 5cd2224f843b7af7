// The speed of the integrity record's CRC-32, in the form this program is
// built with (the tools' form, or the installer stub's small form; the
// Windows build compiles the CRC with the stub's own flags, to run under
// Wine or on Windows):
//   - over a large buffer, read once from memory ("cold");
//   - over the same bytes in pieces of 256 KiB each read just before (the
//     installer reads a block in pieces of that size), so that the CRC
//     finds them in the cache ("warm");
//   - in the small form, also with the step width this processor did not
//     choose.
// Medians of several repetitions, in GB/s (10^9 bytes a second).
// Usage: crc32_bench [MiB] [repetitions]   (default 256 and 5)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/crc32.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 256;
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const size_t size = mib << 20;
  const size_t piece = size_t{256} << 10;
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  std::vector<uint8_t> staging(piece);

  std::vector<double> cold, warm, copyOnly;
  uint32_t whole = 0, pieces = 0;
  for (int r = 0; r < repetitions; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    whole = package::Crc32(0, bytes.data(), size);
    cold.push_back(Seconds(t0));

    // Each piece copied into a buffer of its own (as a read does), then its
    // CRC; and the copies alone, to take them out.
    t0 = std::chrono::steady_clock::now();
    uint32_t crc = 0;
    for (size_t at = 0; at < size; at += piece) {
      std::memcpy(staging.data(), bytes.data() + at, piece);
      crc = package::Crc32(crc, staging.data(), piece);
    }
    const double both = Seconds(t0);
    pieces = crc;
    t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < size; at += piece) {
      std::memcpy(staging.data(), bytes.data() + at, piece);
    }
    const double copies = Seconds(t0);
    copyOnly.push_back(copies);
    warm.push_back(std::max(both - copies, 1e-9));
  }
  if (whole != pieces) {
    std::printf("crc32_bench: the CRC in pieces %08X differs from the whole %08X\n",
                static_cast<unsigned>(pieces), static_cast<unsigned>(whole));
    return 1;
  }
#if defined(CRC32_SMALL)
  std::printf("CRC-32, the installer stub's form (%u bytes a step), ", package::Crc32StepBytes());
#else
  std::printf("CRC-32, the tools' form, ");
#endif
  std::printf("%zu MiB, median of %d:\n", mib, repetitions);
  std::printf("  cold: %.3f s, %.2f GB/s\n", Median(cold), size / Median(cold) / 1e9);
  std::printf("  warm (256 KiB pieces just copied; the copies, %.3f s, taken out): %.3f s, "
              "%.2f GB/s\n",
              Median(copyOnly), Median(warm), size / Median(warm) / 1e9);
#if defined(CRC32_SMALL)
  // The step this processor did not choose, cold.
  const unsigned other = package::Crc32StepBytes() == 8 ? 1 : 8;
  std::vector<double> otherTimes;
  for (int r = 0; r < repetitions; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    if (package::Crc32InSteps(0, bytes.data(), size, other) != whole) {
      std::printf("crc32_bench: %u bytes a step gives another CRC\n", other);
      return 1;
    }
    otherTimes.push_back(Seconds(t0));
  }
  std::printf("  %u byte%s a step instead, cold: %.3f s, %.2f GB/s\n", other, other == 1 ? "" : "s",
              Median(otherTimes), size / Median(otherTimes) / 1e9);
#endif
  return 0;
}
