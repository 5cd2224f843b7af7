// The installer stub's decoder against zlib's inflate, both 32-bit code in
// one process (the stub's own build, run under Wine or on Windows), on the
// corpus that make_corpus.sh builds: for each part the best-level LWC block
// and the gzip -9 stream, each decoded and checked against the raw bytes
// once, then decoded in turns (so that a change in the machine's load
// falls on both alike), the median of the runs. The decoder is timed
// twice: into a buffer it has filled before, and into one just allocated
// (as the installer's is: the first touch of each page costs the system a
// fault).
//
//   decoder_bench.exe [--reps N] DIR PART...
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/gunzip.h"
#include "lwc/decoder/lwc_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string& path, Bytes* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out->resize(static_cast<size_t>(size));
  bool ok = size == 0 || std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  return ok;
}

double Now() {
  LARGE_INTEGER t, hz;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&hz);
  return double(t.QuadPart) / double(hz.QuadPart);
}

using bench::Gunzip;

bool Unlwc(const Bytes& block, uint8_t* out, size_t outSize) {
  uint32_t size = 0;
  if (lwc::ReadHeader(block.data(), block.size(), &size) != lwc::kOk || size != outSize)
    return false;
  return lwc::DecodeInto(block.data(), block.size(), out, size) == lwc::kOk;
}

bool Unlwc(const Bytes& block, Bytes* out) { return Unlwc(block, out->data(), out->size()); }

// Into memory just taken from the process heap, as the installer does.
bool UnlwcFresh(const Bytes& block, size_t size) {
  HANDLE heap = GetProcessHeap();
  auto* out = static_cast<uint8_t*>(HeapAlloc(heap, 0, size));
  bool ok = out != nullptr && Unlwc(block, out, size);
  HeapFree(heap, 0, out);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 7;
  int at = 1;
  if (argc > 2 && std::strcmp(argv[1], "--reps") == 0) {
    reps = std::max(1, std::atoi(argv[2]));
    at = 3;
  }
  if (argc - at < 2) {
    std::fprintf(stderr, "usage: decoder_bench.exe [--reps N] DIR PART...\n");
    return 2;
  }
  const std::string dir = argv[at];
  std::printf("| part | size | stub decoder MB/s | zlib inflate MB/s | ratio | "
              "stub decoder, fresh buffer MB/s |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  double allBytes = 0, allLwc = 0, allZlib = 0, allFresh = 0;
  for (int i = at + 1; i < argc; ++i) {
    const std::string name = argv[i];
    Bytes block, gz, out;
    {
      Bytes raw;
      if (!ReadFile(dir + "/" + name, &raw) || !ReadFile(dir + "/" + name + ".lwc", &block) ||
          !ReadFile(dir + "/" + name + ".gz", &gz)) {
        std::fprintf(stderr, "%s: missing from %s\n", name.c_str(), dir.c_str());
        return 1;
      }
      out.resize(raw.size());
      if (!Unlwc(block, &out) || out != raw) {
        std::fprintf(stderr, "%s: the LWC block does not decode to the part\n", name.c_str());
        return 1;
      }
      std::memset(out.data(), 0, out.size());
      if (!Gunzip(gz, &out) || out != raw) {
        std::fprintf(stderr, "%s: the gzip stream does not inflate to the part\n", name.c_str());
        return 1;
      }
    }
    std::vector<double> tLwc, tZlib, tFresh;
    for (int r = 0; r < reps; ++r) {
      double t0 = Now();
      Unlwc(block, &out);
      double t1 = Now();
      Gunzip(gz, &out);
      double t2 = Now();
      UnlwcFresh(block, out.size());
      double t3 = Now();
      tLwc.push_back(t1 - t0);
      tZlib.push_back(t2 - t1);
      tFresh.push_back(t3 - t2);
    }
    const double mb = double(out.size()) / 1e6;
    const double lwcS = Median(tLwc), zlibS = Median(tZlib), freshS = Median(tFresh);
    std::printf("| %s | %zu | %.0f | %.0f | %.2fx | %.0f |\n", name.c_str(), out.size(),
                mb / lwcS, mb / zlibS, zlibS / lwcS, mb / freshS);
    std::fflush(stdout);
    allBytes += mb;
    allLwc += lwcS;
    allZlib += zlibS;
    allFresh += freshS;
  }
  std::printf("| all | %.0f MB | %.0f | %.0f | %.2fx | %.0f |\n", allBytes, allBytes / allLwc,
              allBytes / allZlib, allZlib / allLwc, allBytes / allFresh);
  return 0;
}
