// The installer at scale, on the simulated Windows (files live in memory,
// pauses are recorded instead of slept):
//   - start-up (ReadPackage) reads only the package's head and its
//     integrity record: the bytes read against their size and the file's;
//   - the installer's peak memory during the run (heap and pages: a stored
//     entry's piece buffer, a compressed entry's packed bytes and
//     expansion) against what the largest entry needs held (stored: one
//     piece of at most 256 KiB; compressed: packed plus unpacked); the
//     process's peak RSS is printed too, but it also holds the simulated
//     disk;
//   - the time of a whole run beyond its pauses, per entry and per MiB,
//     the median of several repetitions.
//   - the cost of the integrity checks: the same package with and without
//     its integrity record, run alternately, medians side by side.
//   - the price of the run's journal, its flushes (FlushFileBuffers): how
//     many a run makes, and the run with each of them a real write and
//     fdatasync of a small file in the working folder (on this machine's
//     disk) against the run whose flushes cost nothing, alternately.
// Usage: scale_bench [repetitions]   (default 5; the 512 MiB runs take 3,
// their side-by-side comparison all of them)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/integrity_record.h"
#include "package/writer/package_writer.h"
#include "platform/sim/simulated_windows.h"
#include "support/package_fixture.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr uint64_t kPiece = 256 * 1024;  // the run's piece for stored entries

// Counts the bytes the program reads.
class Machine : public sim::SimulatedWindows {
 public:
  bool ReadFile(platform::Handle file, void* buffer, uint32_t count, uint32_t* done) override {
    bool ok = SimulatedWindows::ReadFile(file, buffer, count, done);
    if (done != nullptr) bytesRead += *done;
    return ok;
  }
  // Each flush also a real write and fdatasync on this file (-1: none).
  bool FlushFileBuffers(platform::Handle file) override {
    ++flushes;
    if (diskFile >= 0) {
      static const char kLine[64] = {};
      if (write(diskFile, kLine, sizeof kLine) != static_cast<ssize_t>(sizeof kLine) ||
          fdatasync(diskFile) != 0) {
        std::abort();
      }
    }
    return SimulatedWindows::FlushFileBuffers(file);
  }
  uint64_t bytesRead = 0;
  uint64_t flushes = 0;
  int diskFile = -1;
};

class ExtractingDialog : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    platform::Os().Sleep(100);
    const StepResult result = job.RunExtraction(nullptr);
    ShowMessage(result == kGoOn ? kExtractFinished : kExtractFailed, platform::kMbOk);
    return result == kGoOn ? platform::kIdOk : platform::kIdCancel;
  }
};

struct Package {
  std::string name;
  std::string bytes;  // the whole installer file
  uint32_t entries = 0;
  uint64_t headBytes = 0;  // trailer + header + count + table + integrity record
  uint64_t dataBytes = 0;  // what the run writes
  uint64_t largestHeld = 0;
};

// A package's header and entries, packed once and written with and
// without the integrity record.
struct Packed {
  package::PackageHeader header;
  std::vector<package::BuiltEntry> entries;
  uint64_t dataBytes = 0;
  uint64_t largestHeld = 0;
};

Packed Pack(const std::vector<package::EntrySpec>& specs) {
  Packed out;
  const package::HeaderTexts texts = fixture::PackageTexts("大きな追加データ", "規模の測定", "Scale01");
  if (!package::MakeHeader(texts, &out.header)) std::abort();
  out.entries.resize(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!package::MakeEntry(specs[i], &out.entries[i])) std::abort();
    const uint64_t packed = out.entries[i].entry.packedSize;
    const uint64_t unpacked = specs[i].data.size();
    // A stored entry passes through one piece (the run's 256 KiB); a
    // compressed one is held whole, packed and unpacked.
    const uint64_t held =
        packed == unpacked ? std::min<uint64_t>(packed != 0 ? packed : 1, kPiece) : packed + unpacked;
    out.largestHeld = std::max(out.largestHeld, held);
    out.dataBytes += unpacked;
  }
  return out;
}

Package Build(const std::string& name, const Packed& packed,
              package::Record record = package::Record::With) {
  Package p;
  p.name = name;
  p.largestHeld = packed.largestHeld;
  p.dataBytes = packed.dataBytes;
  std::string error;
  const bool ok = package::WritePackage(
      fixture::MakeFakeStub(4096), packed.header, packed.entries,
      [&](const void* data, size_t size) {
        p.bytes.append(static_cast<const char*>(data), size);
        return true;
      },
      &error, record);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    std::abort();
  }
  p.entries = static_cast<uint32_t>(packed.entries.size());
  p.headBytes = 4 + package::kPackageHeaderSize + 4 + uint64_t{package::kEntrySize} * p.entries;
  if (record == package::Record::With) p.headBytes += package::IntegrityRecordLength(p.entries);
  return p;
}

struct Measure {
  uint64_t startupBytesRead = 0;
  double startupSeconds = 0;
  double runSeconds = 0;  // the whole run in start-up order, pauses not slept
  uint64_t pausedMs = 0;
  size_t peakHeap = 0;
  uint64_t flushes = 0;
  bool installed = false;
};

Measure RunOnce(const Package& p, int diskFile = -1) {
  Measure m;
  Machine os;
  os.diskFile = diskFile;
  sim::ScopedSimulation scope(os);
  os.SetFreeBytes('C', uint64_t{8} << 30);
  os.SetCommandLine("\"C:\\Setup\\inst.exe\"");
  os.SetModulePath(fixture::kInstallerPath);
  os.AddFile(fixture::kInstallerPath, p.bytes);
  os.AddFile("C:\\Host\\Uninst.exe", "MZ");
  os.AddFile("C:\\Host\\Install.log", "C:\\Host\\Host.exe\r\n",
             platform::kAttrReadOnly | platform::kAttrArchive);
  fixture::RegisterHost(os);

  {  // Start-up alone: the package's head.
    InstallJob job(os.GetCommandLineA());
    const auto t0 = std::chrono::steady_clock::now();
    if (job.ReadPackage() != kGoOn) std::abort();
    m.startupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.startupBytesRead = os.bytesRead;
  }

  ExtractingDialog dialog;
  std::unique_ptr<InstallJob> job;
  const auto t0 = std::chrono::steady_clock::now();
  const RunOutcome outcome = RunInstaller(job, dialog);
  job.reset();
  m.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.installed = outcome == RunOutcome::kInstalled;
  for (uint32_t ms : os.sleeps) m.pausedMs += ms;
  m.peakHeap = os.PeakHeapBytes();
  m.flushes = os.flushes;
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
  std::printf("  start-up read %llu bytes (the head and the integrity record are %llu bytes, %.4f%% of "
              "the file) in %.3f ms\n",
              static_cast<unsigned long long>(last.startupBytesRead),
              static_cast<unsigned long long>(p.headBytes),
              100.0 * static_cast<double>(last.startupBytesRead) / static_cast<double>(p.bytes.size()),
              Median(startups) * 1e3);
  std::printf("  peak heap and pages %llu bytes (%.2f MiB); the largest entry needs held %llu "
              "bytes (peak - that = %lld bytes)\n",
              static_cast<unsigned long long>(last.peakHeap),
              static_cast<double>(last.peakHeap) / kMiB,
              static_cast<unsigned long long>(p.largestHeld),
              static_cast<long long>(last.peakHeap) -
                  static_cast<long long>(p.largestHeld));
  std::printf("  run beyond its pauses (%.1f s of pauses, not slept): median %.3f s of %d; "
              "%.1f us per entry, %.1f ms per MiB\n",
              static_cast<double>(last.pausedMs) / 1e3, run, repetitions,
              run * 1e6 / p.entries, dataMiB > 0 ? run * 1e3 / dataMiB : 0.0);
  std::printf("  process peak RSS so far %.1f MiB (holds the simulated disk: package and "
              "written files)\n",
              static_cast<double>(PeakRssKiB()) / 1024.0);
  std::fflush(stdout);
}

// The cost of the integrity checks: the same package with and without its
// record, run alternately `repetitions` times each; medians of the run
// beyond its pauses and of start-up.
void CompareRecord(const Packed& packed, const std::string& name, int repetitions) {
  const Package with = Build(name, packed, package::Record::With);
  const Package without = Build(name, packed, package::Record::Without);
  std::vector<double> runWith, runWithout, startWith, startWithout;
  for (int i = 0; i < repetitions; ++i) {
    const Measure a = RunOnce(without);
    const Measure b = RunOnce(with);
    if (!a.installed || !b.installed) {
      std::printf("%s: a run failed\n", name.c_str());
      return;
    }
    runWithout.push_back(a.runSeconds);
    startWithout.push_back(a.startupSeconds);
    runWith.push_back(b.runSeconds);
    startWith.push_back(b.startupSeconds);
  }
  const double rw = Median(runWith), ro = Median(runWithout);
  const double sw = Median(startWith), so = Median(startWithout);
  std::printf("  integrity checks, side by side (%d runs each, alternating): run %.3f s with the "
              "record, %.3f s without: %+.1f ms (%+.1f%%); start-up %.3f ms with, %.3f ms "
              "without\n",
              repetitions, rw, ro, (rw - ro) * 1e3, ro > 0 ? 100.0 * (rw - ro) / ro : 0.0,
              sw * 1e3, so * 1e3);
  std::fflush(stdout);
}

// The journal's flushes: the run with each a real fdatasync against the run
// whose flushes cost nothing, alternately.
void CompareFlushes(const Package& p, int repetitions) {
  const char kPath[] = "scale_bench_flushes.tmp";
  const int fd = open(kPath, O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) {
    std::printf("  flushes: cannot make %s here\n", kPath);
    return;
  }
  std::vector<double> free, disk;
  uint64_t flushes = 0;
  for (int i = 0; i < repetitions; ++i) {
    const Measure a = RunOnce(p);
    const Measure b = RunOnce(p, fd);
    if (!a.installed || !b.installed) std::abort();
    free.push_back(a.runSeconds);
    disk.push_back(b.runSeconds);
    flushes = b.flushes;
  }
  close(fd);
  unlink(kPath);
  const double f = Median(free), d = Median(disk);
  std::printf("  the journal's flushes, side by side (%d runs each, alternating): %llu flushes "
              "(%.2f per entry); run %.3f s with each a real fdatasync here, %.3f s without: "
              "%+.3f s, %.3f ms per flush; against the run's %.0f s of pauses %+.2f%%\n",
              repetitions, static_cast<unsigned long long>(flushes),
              static_cast<double>(flushes) / p.entries, d, f, d - f,
              flushes != 0 ? (d - f) * 1e3 / static_cast<double>(flushes) : 0.0,
              static_cast<double>(p.entries), 100.0 * (d - f) / static_cast<double>(p.entries));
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
    const Packed packed = Pack(specs);
    const Package tenThousand = Build("10,000 entries", packed);
    Report(tenThousand, repetitions);
    CompareRecord(packed, "10,000 entries", repetitions);
    CompareFlushes(tenThousand, repetitions);
  }
  const int bigRepetitions = std::min(repetitions, 3);
  {  // One stored entry of 512 MiB.
    std::vector<package::EntrySpec> specs;
    specs.push_back(fixture::Entry("Big\\Stored.bin", TextLike(size_t{512} << 20, 7)));
    const Packed packed = Pack(specs);
    specs.clear();
    Report(Build("one stored 512 MiB entry", packed), bigRepetitions);
    CompareRecord(packed, "one stored 512 MiB entry", repetitions);
  }
  {  // One compressed entry of 512 MiB.
    std::vector<package::EntrySpec> specs;
    specs.push_back(fixture::Entry("Big\\Packed.bin", TextLike(size_t{512} << 20, 9),
                                   package::Compression::Fast));
    const Packed packed = Pack(specs);
    specs.clear();
    Report(Build("one compressed 512 MiB entry", packed), bigRepetitions);
    CompareRecord(packed, "one compressed 512 MiB entry", repetitions);
  }
  return 0;
}
