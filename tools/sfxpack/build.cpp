// sfxpack build: manifest -> installer.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>

#include "package/lwc_threads.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/pack_plan.h"
#include "tools/sfxpack/progress.h"
#include "tools/sfxpack/text_cp932.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

constexpr const char* kStubName = "installer-stub.exe";

using Mutex = lwc::Lock;

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (size > 0xFFFFFFFFu) {
    *error = "larger than 4 GiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot be opened";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) {
    *error = "cannot be read";
    return false;
  }
  return true;
}

}  // namespace

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  PackagePlan plan;
  Diagnostics diagnostics;
  const bool planned = LoadManifest(options.manifest, &plan, &diagnostics);
  for (const std::string& w : diagnostics.warnings) err << "warning: " << w << "\n";
  for (const std::string& e : diagnostics.errors) err << "error: " << e << "\n";
  if (!planned) return kExitInvalid;

  fs::path stubPath = options.stub;
  if (stubPath.empty()) {
    const fs::path dir = OwnExecutableDirectory();
    stubPath = dir / kStubName;
    std::error_code ec;
    if (dir.empty() || !fs::is_regular_file(stubPath, ec)) {
      err << "error: no " << kStubName << " beside sfxpack (looked in '" << dir.u8string()
          << "'); give one with --stub PATH\n";
      return kExitInvalid;
    }
  }
  std::vector<uint8_t> stub;
  std::string error;
  if (!ReadWholeFile(stubPath, &stub, &error)) {
    err << "error: stub '" << stubPath.u8string() << "': " << error << "\n";
    return kExitInvalid;
  }
  if (stub.size() < package::kMinPackageOffset) {
    err << "error: stub '" << stubPath.u8string() << "' is " << stub.size()
        << " bytes long; the package offset would be " << stub.size()
        << ", and the installer refuses an offset of 100 or less\n";
    return kExitInvalid;
  }

  uint64_t totalBytes = 0;
  std::vector<PackWork> packWork;
  for (const PlannedFile& f : plan.files) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(f.source, ec);
    if (!ec) totalBytes += size;
    packWork.push_back({ec ? 0 : static_cast<uint64_t>(size),
                    f.compress && options.level == package::Compression::Best});
  }

  // Entries are packed independently, so they are packed side by side
  // where threads are available; the result does not depend on the order.
  const size_t count = plan.files.size();
  std::vector<package::BuiltEntry> entries(count);
  std::vector<std::string> errors(count);
  uint64_t dataBytes = 0;
  size_t finished = 0;
  {
    ProgressLine progress(err, "packing", totalBytes, count);
    Mutex lock;
    std::atomic<bool> failed{false};
    // Entries are packed by the plan of pack_plan.h; each call packs one.
    auto pack = [&](size_t i, unsigned threads) -> bool {
      {
        const PlannedFile& f = plan.files[i];
        {
          std::lock_guard<Mutex> hold(lock);
          progress.Update(dataBytes, finished, f.displayPath);
        }
        package::EntrySpec spec;
        std::string error;
        if (!ReadWholeFile(f.source, &spec.data, &error)) {
          errors[i] = "'" + f.source.u8string() + "': " + error;
          failed = true;
          return false;
        }
        spec.relativePath = f.relativePath;
        spec.flags = f.skip ? package::kSkipFlag : 0;
        spec.compression = f.compress ? options.level : package::Compression::None;
        spec.threads = threads;
        // The bytes done within a large entry, as the encoder reports them.
        spec.progress = [&](uint64_t done) {
          std::lock_guard<Mutex> hold(lock);
          progress.Update(dataBytes + done, finished, f.displayPath);
        };
        if (!package::MakeEntry(spec, &entries[i], &error)) {
          errors[i] = "'" + f.displayPath + "': " + error;
          failed = true;
          return false;
        }
        std::lock_guard<Mutex> hold(lock);
        dataBytes += spec.data.size();
        progress.Update(dataBytes, ++finished);
      }
      return true;
    };
    RunPackPlan(PlanPacking(packWork, lwc::HardwareThreads()), pack);
    if (failed) {
      for (const std::string& e : errors)
        if (!e.empty()) {
          err << "error: " << e << "\n";
          break;
        }
      return kExitInvalid;
    }
  }
  uint64_t packedBytes = 0;
  size_t compressed = 0;
  for (const package::BuiltEntry& e : entries) {
    packedBytes += e.block.size();
    if (!e.entry.IsStored()) ++compressed;
  }

  package::PackageHeader header;
  std::string badField;
  if (!package::MakeHeader(plan.texts, &header, &badField)) {
    err << "error: " << badField << " does not fit its field\n";
    return kExitInvalid;
  }

  // Written beside the target and renamed at the end, so that a failed
  // build leaves no partial installer under the target's name.
  fs::path partial = options.output;
  partial += ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) {
      err << "error: cannot create '" << partial.u8string() << "'\n";
      return kExitInvalid;
    }
    auto sink = [&file](const void* data, size_t size) {
      file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
      return static_cast<bool>(file);
    };
    const bool written = package::WritePackage(stub, header, entries, sink, &error);
    file.close();
    if (!written || !file) {
      err << "error: '" << options.output.u8string() << "': "
          << (written ? "write failed" : error) << "\n";
      std::error_code ec;
      fs::remove(partial, ec);
      return kExitInvalid;
    }
  }
  std::error_code ec;
  fs::rename(partial, options.output, ec);
  if (ec) {
    err << "error: cannot rename '" << partial.u8string() << "' to '"
        << options.output.u8string() << "': " << ec.message() << "\n";
    fs::remove(partial, ec);
    return kExitInvalid;
  }
  const uint64_t total = fs::file_size(options.output, ec);
  out << "built " << options.output.u8string() << ": " << entries.size() << " entries ("
      << compressed << " compressed), " << dataBytes << " bytes of data in " << packedBytes
      << " bytes, installer " << total << " bytes\n";
  return kExitOk;
}

}  // namespace sfxpack
