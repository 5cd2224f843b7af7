// The LWC decoder against libdeflate and zlib's inflate, in one process, on
// the corpus that bench/stub/make_corpus.sh builds. Two builds of this one
// file:
//   native   the tools' decoder (64-bit) against the system's libdeflate
//            and zlib;
//   windows  the installer stub's decoder, compiled with the stub's flags,
//            against the 32-bit zlib and, when the build was given its
//            source, libdeflate built for i386 (bench/CMakeLists.txt), run
//            under Wine or on Windows.
// For each part: the best-level LWC block, the gzip -9 stream for zlib and
// libdeflate-gzip -12's stream for libdeflate (its raw deflate body, so that
// neither side computes a checksum), each decoded and checked against the
// raw bytes once, then decoded in turns (so that a change in the machine's
// load falls on all alike), the median of the runs. The LWC decoder is timed
// twice: into a buffer it has filled before, and into pages just taken from
// the system, as the installer's output buffer is (VirtualAlloc; mmap
// natively): the first touch of each page costs a fault.
//
//   decoder_bench [--reps N] DIR PART...
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <zlib.h>
#if defined(HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include <algorithm>
#include <chrono>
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
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

using bench::Gunzip;

bool Unlwc(const Bytes& block, uint8_t* out, size_t outSize) {
  uint32_t size = 0;
  if (lwc::ReadHeader(block.data(), block.size(), &size) != lwc::kOk || size != outSize)
    return false;
  return lwc::DecodeInto(block.data(), block.size(), out, size) == lwc::kOk;
}

bool Unlwc(const Bytes& block, Bytes* out) { return Unlwc(block, out->data(), out->size()); }

// Into pages just taken from the system, as the installer's output buffer.
bool UnlwcFresh(const Bytes& block, size_t size) {
#if defined(_WIN32)
  auto* out = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                                 PAGE_READWRITE));
  bool ok = out != nullptr && Unlwc(block, out, size);
  if (out != nullptr) VirtualFree(out, 0, MEM_RELEASE);
#else
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  auto* out = pages != MAP_FAILED ? static_cast<uint8_t*>(pages) : nullptr;
  bool ok = out != nullptr && Unlwc(block, out, size);
  if (out != nullptr) munmap(out, size);
#endif
  return ok;
}

#if defined(HAVE_LIBDEFLATE)
// The raw deflate data of a gzip member: after its header (with the
// optional fields its flags announce), before its 8-byte trailer. Empty
// when `gz` is no gzip member.
bool DeflateBody(const Bytes& gz, size_t* begin, size_t* end) {
  if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[2] != 8) return false;
  const uint8_t flags = gz[3];
  size_t at = 10;
  if (flags & 4) {  // FEXTRA
    if (at + 2 > gz.size()) return false;
    at += 2 + (gz[at] | gz[at + 1] << 8);
  }
  for (uint8_t zeroEnded : {uint8_t(8), uint8_t(16)}) {  // FNAME, FCOMMENT
    if (flags & zeroEnded) {
      while (at < gz.size() && gz[at] != 0) ++at;
      ++at;
    }
  }
  if (flags & 2) at += 2;  // FHCRC
  if (at + 8 > gz.size()) return false;
  *begin = at;
  *end = gz.size() - 8;
  return true;
}

struct Libdeflate {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Libdeflate() { libdeflate_free_decompressor(d); }
  bool Inflate(const Bytes& gz, size_t begin, size_t end, Bytes* out) const {
    return libdeflate_deflate_decompress(d, gz.data() + begin, end - begin, out->data(),
                                         out->size(), nullptr) == LIBDEFLATE_SUCCESS;
  }
};
#endif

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
    std::fprintf(stderr, "usage: decoder_bench [--reps N] DIR PART...\n");
    return 2;
  }
  const std::string dir = argv[at];
  const bool stubForm = sizeof(void*) == 4;
  std::printf("%s, MB/s of output, median of %d, taking turns%s\n\n",
              stubForm ? "The installer stub's decoder (32-bit, the stub's flags)"
                       : "The tools' decoder (64-bit)",
              reps,
#if defined(HAVE_LIBDEFLATE)
              ""
#else
              "; libdeflate skipped (not built in: see bench/CMakeLists.txt)"
#endif
  );
  std::printf("| part | size | LWC | libdeflate | LWC / libdeflate | zlib | LWC / zlib | "
              "LWC, fresh buffer |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  double allBytes = 0, allLwc = 0, allLd = 0, allZlib = 0, allFresh = 0;
  for (int i = at + 1; i < argc; ++i) {
    const std::string name = argv[i];
    Bytes raw, block, gz, out;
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
#if defined(HAVE_LIBDEFLATE)
    Libdeflate ld;
    Bytes gz12;
    size_t bodyBegin = 0, bodyEnd = 0;
    if (!ReadFile(dir + "/" + name + ".12.gz", &gz12) || !DeflateBody(gz12, &bodyBegin, &bodyEnd)) {
      std::fprintf(stderr, "%s: no libdeflate stream (%s.12.gz) in %s\n", name.c_str(),
                   name.c_str(), dir.c_str());
      return 1;
    }
    std::memset(out.data(), 0, out.size());
    if (!ld.Inflate(gz12, bodyBegin, bodyEnd, &out) || out != raw) {
      std::fprintf(stderr, "%s: libdeflate does not inflate its stream to the part\n",
                   name.c_str());
      return 1;
    }
#endif
    raw = Bytes();
    std::vector<double> tLwc, tLd, tZlib, tFresh;
    for (int r = 0; r < reps; ++r) {
      double t0 = Now();
      Unlwc(block, &out);
      double t1 = Now();
#if defined(HAVE_LIBDEFLATE)
      ld.Inflate(gz12, bodyBegin, bodyEnd, &out);
#endif
      double t2 = Now();
      Gunzip(gz, &out);
      double t3 = Now();
      UnlwcFresh(block, out.size());
      double t4 = Now();
      tLwc.push_back(t1 - t0);
      tLd.push_back(t2 - t1);
      tZlib.push_back(t3 - t2);
      tFresh.push_back(t4 - t3);
    }
    const double mb = double(out.size()) / 1e6;
    const double lwcS = Median(tLwc), ldS = Median(tLd), zlibS = Median(tZlib),
                 freshS = Median(tFresh);
#if defined(HAVE_LIBDEFLATE)
    std::printf("| %s | %zu | %.0f | %.0f | %.2fx | %.0f | %.2fx | %.0f |\n", name.c_str(),
                out.size(), mb / lwcS, mb / ldS, ldS / lwcS, mb / zlibS, zlibS / lwcS,
                mb / freshS);
#else
    std::printf("| %s | %zu | %.0f | - | - | %.0f | %.2fx | %.0f |\n", name.c_str(), out.size(),
                mb / lwcS, mb / zlibS, zlibS / lwcS, mb / freshS);
#endif
    std::fflush(stdout);
    allBytes += mb;
    allLwc += lwcS;
    allLd += ldS;
    allZlib += zlibS;
    allFresh += freshS;
  }
#if defined(HAVE_LIBDEFLATE)
  std::printf("| all | %.0f MB | %.0f | %.0f | %.2fx | %.0f | %.2fx | %.0f |\n", allBytes,
              allBytes / allLwc, allBytes / allLd, allLd / allLwc, allBytes / allZlib,
              allZlib / allLwc, allBytes / allFresh);
#else
  std::printf("| all | %.0f MB | %.0f | - | - | %.0f | %.2fx | %.0f |\n", allBytes,
              allBytes / allLwc, allBytes / allZlib, allZlib / allLwc, allBytes / allFresh);
#endif
  return 0;
}
