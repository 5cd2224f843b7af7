// The installer at scale, on the simulated Windows (files live in memory,
// pauses are recorded instead of slept):
//   - start-up (ReadPackage) reads only the package's head: the bytes read
//     against the head's size and the file's size;
//   - the installer's peak process-heap use during the run (the packed
//     buffer of an entry and, for a compressed entry, its expansion)
//     against the largest entry's packed plus unpacked size; the process's
//     peak RSS is printed too, but it also holds the simulated disk;
//   - the time of a whole run beyond its pauses, per entry and per MiB,
//     the median of several repetitions.
// Usage: scale_bench [repetitions]   (default 5; the 512 MiB runs take 3)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/show_message.h"
#include "package/package_writer.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Counts the bytes the program reads.
class Machine : public sim::SimulatedWindows {
 public:
  bool ReadFile(platform::Handle file, void* buffer, uint32_t count, uint32_t* done) override {
    bool ok = SimulatedWindows::ReadFile(file, buffer, count, done);
    if (done != nullptr) bytesRead += *done;
    return ok;
  }
  uint64_t bytesRead = 0;
};

class ExtractingDialog : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    platform::Os().Sleep(100);
    const int result = job.RunExtraction();
    ShowMessage(result != 0 ? "解凍を終了しました。" : "解凍に失敗しました。", platform::kMbOk);
    return result != 0 ? platform::kIdOk : platform::kIdCancel;
  }
};

struct Package {
  std::string name;
  std::string bytes;  // the whole installer file
  uint32_t entries = 0;
  uint64_t headBytes = 0;  // trailer + header + count + table
  uint64_t dataBytes = 0;  // what the run writes
  uint64_t largestPackedPlusUnpacked = 0;
};

Package Build(const std::string& name, const std::vector<package::EntrySpec>& specs) {
  Package p;
  p.name = name;
  const package::HeaderTexts texts = fixture::PackageTexts("大きな追加データ", "規模の測定", "Scale01");
  package::PackageHeader header;
  if (!package::MakeHeader(texts, &header)) std::abort();
  std::vector<package::BuiltEntry> built(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!package::MakeEntry(specs[i], &built[i])) std::abort();
    const uint64_t packed = built[i].entry.packedSize;
    const uint64_t unpacked = specs[i].data.size();
    const uint64_t both = packed == unpacked ? packed : packed + unpacked;
    p.largestPackedPlusUnpacked = std::max(p.largestPackedPlusUnpacked, both);
    p.dataBytes += unpacked;
  }
  std::string error;
  const bool ok = package::WritePackage(
      package::MakeFakeStub(4096), header, built,
      [&](const void* data, size_t size) {
        p.bytes.append(static_cast<const char*>(data), size);
        return true;
      },
      &error);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    std::abort();
  }
  p.entries = static_cast<uint32_t>(specs.size());
  p.headBytes = 4 + package::kHeaderSize + 4 + uint64_t{package::kEntrySize} * p.entries;
  return p;
}

struct Measure {
  uint64_t startupBytesRead = 0;
  double startupSeconds = 0;
  double runSeconds = 0;  // the whole run in start-up order, pauses not slept
  uint64_t pausedMs = 0;
  size_t peakHeap = 0;
  bool installed = false;
};

Measure RunOnce(const Package& p) {
  Measure m;
  Machine os;
  sim::ScopedSimulation scope(os);
  os.SetFreeBytes('C', uint64_t{8} << 30);
  os.SetCommandLine("\"C:\\Setup\\inst.exe\"");
  os.AddFile(fixture::kInstallerPath, p.bytes);
  os.AddFile("C:\\Host\\Uninst.exe", "MZ");
  os.AddFile("C:\\Host\\Install.log", "C:\\Host\\Host.exe\r\n",
             platform::kAttrReadOnly | platform::kAttrArchive);
  fixture::RegisterHost(os);

  {  // Start-up alone: the package's head.
    InstallJob job(os.GetCommandLineA());
    const auto t0 = std::chrono::steady_clock::now();
    if (job.ReadPackage() != 1) std::abort();
    m.startupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.startupBytesRead = os.bytesRead;
  }

  ExtractingDialog dialog;
  std::unique_ptr<InstallJob> job;
  RunOutcome outcome = RunOutcome::kStopped;
  const auto t0 = std::chrono::steady_clock::now();
  RunInstaller(job, dialog, &outcome);
  job.reset();
  m.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.installed = outcome == RunOutcome::kInstalled;
  for (uint32_t ms : os.sleeps) m.pausedMs += ms;
  m.peakHeap = os.PeakHeapBytes();
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Report(const Package& p, int repetitions) {
  std::vector<double> runs, startups;
  Measure last;
  for (int i = 0; i < repetitions; ++i) {
    last = RunOnce(p);
    if (!last.installed) {
      std::printf("%s: the run failed\n", p.name.c_str());
      return;
    }
    runs.push_back(last.runSeconds);
    startups.push_back(last.startupSeconds);
  }
  const double run = Median(runs);
  const double dataMiB = static_cast<double>(p.dataBytes) / kMiB;
  std::printf("%s: %u entries, file %.1f MiB, data %.1f MiB\n", p.name.c_str(), p.entries,
              static_cast<double>(p.bytes.size()) / kMiB, dataMiB);
  std::printf("  start-up read %llu bytes (the head is %llu bytes, %.4f%% of the file) in %.3f ms\n",
              static_cast<unsigned long long>(last.startupBytesRead),
              static_cast<unsigned long long>(p.headBytes),
              100.0 * static_cast<double>(last.startupBytesRead) / static_cast<double>(p.bytes.size()),
              Median(startups) * 1e3);
  std::printf("  peak process heap %llu bytes (%.2f MiB); largest entry packed + unpacked %llu "
              "bytes (heap - that = %lld bytes)\n",
              static_cast<unsigned long long>(last.peakHeap),
              static_cast<double>(last.peakHeap) / kMiB,
              static_cast<unsigned long long>(p.largestPackedPlusUnpacked),
              static_cast<long long>(last.peakHeap) -
                  static_cast<long long>(p.largestPackedPlusUnpacked));
  std::printf("  run beyond its pauses (%.1f s of pauses, not slept): median %.3f s of %d; "
              "%.1f us per entry, %.1f ms per MiB\n",
              static_cast<double>(last.pausedMs) / 1e3, run, repetitions,
              run * 1e6 / p.entries, dataMiB > 0 ? run * 1e3 / dataMiB : 0.0);
  std::printf("  process peak RSS so far %.1f MiB (holds the simulated disk: package and "
              "written files)\n",
              static_cast<double>(PeakRssKiB()) / 1024.0);
  std::fflush(stdout);
}

// Deterministic bytes that compress somewhat (text-like) or not at all.
std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  static const char words[][8] = {"map ", "tile ", "north ", "forest ", "river ", "1024 ", "\r\n"};
  size_t at = 0;
  uint32_t x = seed * 2654435761u + 1;
  while (at < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    for (const char* c = w; *c != '\0' && at < size; ++c) out[at++] = static_cast<uint8_t>(*c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  {  // 10,000 entries in 100 folders: 1 KiB each, half compressed, every tenth skipped.
    std::vector<package::EntrySpec> specs;
    for (size_t i = 0; i < 10000; ++i) {
      specs.push_back(fixture::Entry(
          "Data\\F" + std::to_string(i / 100) + "\\E" + std::to_string(i) + ".dat",
          TextLike(1024, static_cast<uint32_t>(i)),
          i % 2 == 0 ? package::Compression::Fast : package::Compression::None,
          i % 10 == 9 ? package::kSkipFlag : 0u));
    }
    Report(Build("10,000 entries", specs), repetitions);
  }
  const int bigRepetitions = std::min(repetitions, 3);
  {  // One stored entry of 512 MiB.
    std::vector<package::EntrySpec> specs;
    specs.push_back(fixture::Entry("Big\\Stored.bin", TextLike(size_t{512} << 20, 7)));
    Report(Build("one stored 512 MiB entry", specs), bigRepetitions);
  }
  {  // One compressed entry of 512 MiB.
    std::vector<package::EntrySpec> specs;
    specs.push_back(fixture::Entry("Big\\Packed.bin", TextLike(size_t{512} << 20, 9),
                                   package::Compression::Fast));
    Report(Build("one compressed 512 MiB entry", specs), bigRepetitions);
  }
  return 0;
}
