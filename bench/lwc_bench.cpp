// Measures the LWC codec on a corpus made from this machine's files:
// English text, Shift-JIS Japanese text, ELF executables, BMP images and a
// tar of them all. For each file: LWC sizes at both levels against gzip -9,
// xz -9 and zstd -19 (through their libraries, same formats and presets),
// compression speed of both levels, and decoding speed of the fast and the
// bit-at-a-time decoder against zlib inflate and memcpy, all in one run,
// each figure the median of several repetitions; the best level's window
// against the whole file as window. Then the exact level against an
// exhaustive search on small inputs.
//
//   lwc_bench [--reps N] [--keep DIR] [--quick]
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/lwc/exhaustive.h"
#include "tests/lwc/reference_decoder.h"
#include "bench/gunzip.h"
#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median time of `reps` runs; at least one run, and more for quick calls
// so that each timed sample lasts a few milliseconds.
double MedianSeconds(int reps, const std::function<void()>& f) {
  int inner = 1;
  double once = Seconds(f);
  if (once < 0.005) inner = static_cast<int>(0.005 / std::max(once, 1e-7)) + 1;
  std::vector<double> t;
  for (int r = 0; r < reps; ++r)
    t.push_back(Seconds([&] {
                  for (int i = 0; i < inner; ++i) f();
                }) /
                inner);
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

Bytes Gzip9(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

using bench::Gunzip;

size_t Xz9(const Bytes& in) {
  Bytes out(lzma_stream_buffer_bound(in.size()));
  size_t pos = 0;
  lzma_easy_buffer_encode(9, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &pos,
                          out.size());
  return pos;
}

size_t Zstd19(const Bytes& in) {
  Bytes out(ZSTD_compressBound(in.size()));
  return ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 19);
}

struct CorpusFile {
  std::string name;
  Bytes data;
};

// Builds the corpus in `dir` from files of this machine.
std::vector<CorpusFile> BuildCorpus(const std::string& dir, bool quick) {
  std::vector<CorpusFile> files;
  auto add = [&](const std::string& name) {
    Bytes b = ReadFile(dir + "/" + name);
    if (b.empty()) {
      std::fprintf(stderr, "skipped %s: could not be made on this machine\n", name.c_str());
      return;
    }
    files.push_back({name, std::move(b)});
  };
  // English: the licences Debian ships.
  Sh("cat /usr/share/common-licenses/GPL-3 > " + dir + "/GPL-3.txt");
  add("GPL-3.txt");
  Sh("cat /usr/share/common-licenses/* > " + dir + "/licenses.txt 2>/dev/null");
  add("licenses.txt");
  // Japanese: the ja message catalogues as text, converted to Shift-JIS
  // (code page 932), characters it cannot hold dropped.
  Sh("for f in /usr/share/locale/ja/LC_MESSAGES/*.mo; do msgunfmt \"$f\" 2>/dev/null; done"
     " | head -c " + std::string(quick ? "300000" : "1500000") +
     " | iconv -c -f UTF-8 -t CP932 > " + dir + "/ja-messages.sjis.txt 2>/dev/null");
  add("ja-messages.sjis.txt");
  // ELF executables.
  Sh("cp /usr/bin/bash " + dir + "/bash.elf");
  add("bash.elf");
  if (!quick) {
    Sh("cp /usr/bin/cmake " + dir + "/cmake.elf");
    add("cmake.elf");
  }
  // Images: ImageMagick's built-in logo, and the largest PNG under
  // /usr/share as a photo-like picture, both as 24-bit BMP.
  Sh("convert logo: BMP3:" + dir + "/logo.bmp 2>/dev/null");
  add("logo.bmp");
  // Scaled to at most 1024 pixels a side (about 3 MB as BMP).
  Sh("f=$(find /usr/share -name '*.png' -size +40k -size -2M 2>/dev/null | sort | head -1);"
     " [ -n \"$f\" ] && convert \"$f\" -alpha off -resize '1024x1024>' BMP3:" + dir +
     "/picture.bmp 2>/dev/null");
  add("picture.bmp");
  // A tar of everything so far.
  std::string list;
  for (const auto& f : files) list += " " + f.name;
  Sh("tar -C " + dir + " -cf " + dir + "/mixed.tar" + list);
  add("mixed.tar");
  return files;
}

struct Row {
  std::string name;
  size_t size;
  size_t fast, best, gzip, xz, zstd;
  size_t bestWhole;  // the best level with the whole file as window and segment
  double fastMBs, bestMBs, bestThreadsMBs, decMBs, refMBs, inflateMBs, memcpyMBs;
};

std::string Percent(size_t part, size_t whole) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * double(part) / double(whole));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  bool quick = false;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--quick") quick = true;
    else {
      std::fprintf(stderr, "usage: lwc_bench [--reps N] [--keep DIR] [--quick]\n");
      return 2;
    }
  }
  std::string dir = keep;
  if (dir.empty()) {
    char tmpl[] = "/tmp/lwc-corpus-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  } else {
    Sh("mkdir -p " + dir);
  }
  std::vector<CorpusFile> corpus = BuildCorpus(dir, quick);
  if (keep.empty()) Sh("rm -rf " + dir);

  const int encodeReps = std::max(1, reps / 2 + 1);
  std::vector<Row> rows;
  for (const auto& f : corpus) {
    const Bytes& d = f.data;
    Row row{};
    row.name = f.name;
    row.size = d.size();
    const double mb = double(d.size()) / 1e6;
    Bytes fast, best;
    row.fastMBs = mb / MedianSeconds(encodeReps, [&] {
                    fast = lwc::Compress(d.data(), d.size(), lwc::Level::Fast);
                  });
    row.bestMBs = mb / MedianSeconds(encodeReps, [&] {
                    best = lwc::Compress(d.data(), d.size(), lwc::Level::Best);
                  });
    Bytes bestThreads;
    row.bestThreadsMBs = mb / MedianSeconds(encodeReps, [&] {
                           bestThreads = lwc::Compress(d.data(), d.size(), lwc::Level::Best, 8);
                         });
    if (bestThreads != best) {
      std::fprintf(stderr, "%s: the threaded search gave another block\n", f.name.c_str());
      return 1;
    }
    row.fast = fast.size();
    row.best = best.size();
    // What the window costs: the same level with the whole file as one
    // segment and window, as the encoder parsed every file before it had
    // a window.
    {
      Bytes whole = lwc::CompressBest(d.data(), d.size(), lwc::BestShape{d.size(), d.size()}, 8);
      row.bestWhole = whole.size();
    }
    Bytes gz = Gzip9(d);
    row.gzip = gz.size();
    row.xz = Xz9(d);
    row.zstd = Zstd19(d);

    Bytes out(d.size());
    uint32_t code = lwc::DecodeInto(best.data(), best.size(), out.data(),
                                    static_cast<uint32_t>(out.size()));
    if (code != lwc::kOk || out != d) {
      std::fprintf(stderr, "%s: the decoded block differs from the input\n", f.name.c_str());
      return 1;
    }
    lwc_reference::Result ref;
    row.refMBs = mb / MedianSeconds(std::max(1, reps / 2), [&] {
                   ref = lwc_reference::Decode(best.data(), best.size());
                 });
    if (ref.code != 0 || ref.data != d) {
      std::fprintf(stderr, "%s: the reference decoder disagrees\n", f.name.c_str());
      return 1;
    }
    if (!Gunzip(gz, &out) || out != d) return 1;
    // The decoder, inflate and memcpy take turns, so that a change in the
    // machine's load falls on all three alike.
    Bytes copy(d.size());
    std::vector<double> tDec, tInf, tCpy;
    auto timed = [](const std::function<void()>& f) {
      int inner = 1;
      double once = Seconds(f);
      if (once < 0.005) inner = static_cast<int>(0.005 / std::max(once, 1e-7)) + 1;
      return Seconds([&] {
               for (int i = 0; i < inner; ++i) f();
             }) /
             inner;
    };
    for (int r = 0; r < std::max(reps, 5); ++r) {
      tDec.push_back(timed([&] {
        lwc::DecodeInto(best.data(), best.size(), out.data(), static_cast<uint32_t>(out.size()));
      }));
      tInf.push_back(timed([&] { Gunzip(gz, &out); }));
      tCpy.push_back(timed([&] {
        std::memcpy(copy.data(), d.data(), d.size());
        asm volatile("" : : "r"(copy.data()) : "memory");
      }));
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    row.decMBs = mb / median(tDec);
    row.inflateMBs = mb / median(tInf);
    row.memcpyMBs = mb / median(tCpy);
    rows.push_back(row);
    std::fprintf(stderr, "measured %s\n", f.name.c_str());
  }

  std::printf("Sizes (bytes, and %% of the input):\n\n");
  std::printf("| file | size | LWC fast | LWC best | gzip -9 | xz -9 | zstd -19 |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  size_t tot[6] = {};
  for (const Row& r : rows) {
    std::printf("| %s | %zu | %zu (%s) | %zu (%s) | %zu (%s) | %zu (%s) | %zu (%s) |\n",
                r.name.c_str(), r.size, r.fast, Percent(r.fast, r.size).c_str(), r.best,
                Percent(r.best, r.size).c_str(), r.gzip, Percent(r.gzip, r.size).c_str(), r.xz,
                Percent(r.xz, r.size).c_str(), r.zstd, Percent(r.zstd, r.size).c_str());
    size_t v[6] = {r.size, r.fast, r.best, r.gzip, r.xz, r.zstd};
    for (int i = 0; i < 6; ++i) tot[i] += v[i];
  }
  std::printf("| all | %zu | %zu (%s) | %zu (%s) | %zu (%s) | %zu (%s) | %zu (%s) |\n", tot[0],
              tot[1], Percent(tot[1], tot[0]).c_str(), tot[2], Percent(tot[2], tot[0]).c_str(),
              tot[3], Percent(tot[3], tot[0]).c_str(), tot[4], Percent(tot[4], tot[0]).c_str(),
              tot[5], Percent(tot[5], tot[0]).c_str());

  std::printf("\nThe best level's window (%zu MiB, segments of %zu MiB) against the whole "
              "file as window and one segment (bytes):\n\n",
              lwc::kBestWindow >> 20, lwc::kBestSegment >> 20);
  std::printf("| file | size | whole file | window | cost |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  size_t wholeTotal = 0, windowTotal = 0;
  for (const Row& r : rows) {
    std::printf("| %s | %zu | %zu | %zu | %+.3f%% |\n", r.name.c_str(), r.size, r.bestWhole,
                r.best, 100.0 * (double(r.best) / double(r.bestWhole) - 1.0));
    wholeTotal += r.bestWhole;
    windowTotal += r.best;
  }
  std::printf("| all | %zu | %zu | %zu | %+.3f%% |\n", tot[0], wholeTotal, windowTotal,
              100.0 * (double(windowTotal) / double(wholeTotal) - 1.0));

  std::printf("\nSpeeds (MB/s of uncompressed data, median of %d runs; decoders on the "
              "best-level block and the gzip -9 stream):\n\n",
              reps);
  std::printf("| file | pack fast | pack best | pack best, 8 threads | LWC decode | "
              "bit-at-a-time decode | zlib inflate | memcpy | decode / inflate |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  // The whole corpus: all its bytes over the sum of each file's time.
  Row all{};
  all.name = "all";
  double seconds[7] = {};
  for (const Row& r : rows) {
    std::printf("| %s | %.1f | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | %.2fx |\n",
                r.name.c_str(), r.fastMBs, r.bestMBs, r.bestThreadsMBs, r.decMBs, r.refMBs,
                r.inflateMBs, r.memcpyMBs, r.decMBs / r.inflateMBs);
    const double mb = double(r.size) / 1e6;
    const double speeds[7] = {r.fastMBs, r.bestMBs, r.bestThreadsMBs, r.decMBs,
                              r.refMBs,  r.inflateMBs, r.memcpyMBs};
    for (int k = 0; k < 7; ++k) seconds[k] += mb / speeds[k];
    all.size += r.size;
  }
  if (!rows.empty()) {
    const double mb = double(all.size) / 1e6;
    std::printf("| all | %.1f | %.2f | %.2f | %.0f | %.0f | %.0f | %.0f | %.2fx |\n",
                mb / seconds[0], mb / seconds[1], mb / seconds[2], mb / seconds[3],
                mb / seconds[4], mb / seconds[5], mb / seconds[6], seconds[5] / seconds[3]);
  }

  // The exact level against trying every parse, on small inputs.
  std::mt19937 rng(1);
  uint64_t bestBits = 0, leastBits = 0;
  int equal = 0, trials = quick ? 200 : 1000;
  for (int t = 0; t < trials; ++t) {
    size_t n = 4 + rng() % 9;
    int alphabet = 1 + static_cast<int>(rng() % 4);
    Bytes data(n);
    for (auto& b : data) b = static_cast<uint8_t>('a' + rng() % alphabet);
    Bytes block = lwc::Compress(data.data(), n, lwc::Level::Best);
    auto ref = lwc_reference::Decode(block.data(), block.size());
    uint64_t least = codec_exhaustive::LeastStreamBits(data.data(), n);
    bestBits += ref.bitsUsed;
    leastBits += least;
    equal += ref.bitsUsed == least;
  }
  std::printf("\nExact level against exhaustive search (%d inputs of 4 to 12 bytes, 1 to 4 "
              "symbols): %llu stream bits against %llu (%.3f%% above), equal on %d of %d.\n",
              trials, static_cast<unsigned long long>(bestBits),
              static_cast<unsigned long long>(leastBits),
              100.0 * (double(bestBits) / double(leastBits) - 1.0), equal, trials);
  return 0;
}
