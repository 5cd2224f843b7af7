// sfxpack build: manifest -> installer.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "package/byte_source.h"
#include "lwc/encoder/lwc_threads.h"
#include "package/certificate_table.h"
#include "package/package_head.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/file_io.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/pack_plan.h"
#include "tools/sfxpack/progress.h"
#include "tools/sfxpack/signing.h"
#include "tools/sfxpack/text_cp932.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

constexpr const char* kStubName = "installer-stub.exe";

using Mutex = lwc::Lock;

// True when `a` and `b` name the same file or folder (same device and
// file number), however they are spelt.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The output may replace only a regular file, and never one of the build's
// own inputs; nor may it lie in a payload folder, where the next build
// would pack it.
bool CheckOutput(const fs::path& output, const fs::path& manifest, const fs::path& stub,
                 const PackagePlan& plan, std::ostream& err) {
  const std::string shown = "output '" + output.u8string() + "' ";
  if (output.empty()) {
    ErrorLine(err) << shown << "is an empty name\n";
    return false;
  }
  switch (KindOf(output)) {
    case PathKind::Missing:
      break;
    case PathKind::RegularFile:
      break;
    case PathKind::Folder:
      ErrorLine(err) << shown << "is a folder\n";
      return false;
    case PathKind::Other:
      ErrorLine(err) << shown
                     << "exists and is not a regular file (a device, a pipe or a symbolic "
                        "link); sfxpack replaces regular files only\n";
      return false;
  }
  if (KindOf(output) == PathKind::RegularFile) {
    if (SameFile(output, manifest)) {
      ErrorLine(err) << shown << "is the manifest\n";
      return false;
    }
    if (SameFile(output, stub)) {
      ErrorLine(err) << shown << "is the stub\n";
      return false;
    }
    for (const PlannedFile& f : plan.files)
      if (SameFile(output, f.source)) {
        ErrorLine(err) << shown << "is the source of '" << f.displayPath << "'\n";
        return false;
      }
  }
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(output, ec), ec).parent_path();
  if (ec) return true;  // the folder does not exist; writing will say so
  for (;;) {
    for (const fs::path& payload : plan.folders)
      if (SameFile(folder, payload)) {
        ErrorLine(err) << shown << "lies inside the payload folder '" << payload.u8string()
                       << "'; the next build would pack it\n";
        return false;
      }
    if (folder == folder.root_path() || !folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
  return true;
}

void PrintDiagnostics(const Diagnostics& diagnostics, bool warningsAreErrors, std::ostream& err) {
  for (const std::string& w : diagnostics.warnings)
    (warningsAreErrors ? ErrorLine(err) : WarningLine(err))
        << w << (warningsAreErrors ? " [--werror]" : "") << "\n";
  for (const std::string& e : diagnostics.errors) ErrorLine(err) << e << "\n";
}

}  // namespace

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  PackagePlan plan;
  Diagnostics diagnostics;
  const bool planned = LoadManifest(options.manifest, &plan, &diagnostics);
  PrintDiagnostics(diagnostics, options.warningsAreErrors, err);
  if (!planned || (options.warningsAreErrors && !diagnostics.warnings.empty()))
    return kExitInvalid;
  const package::Compression level =
      options.level.value_or(plan.level.value_or(package::Compression::Best));

  fs::path stubPath = options.stub;
  if (stubPath.empty()) {
    const fs::path dir = OwnExecutableDirectory();
    stubPath = dir / kStubName;
    std::error_code ec;
    if (dir.empty() || !fs::is_regular_file(stubPath, ec)) {
      ErrorLine(err) << "no " << kStubName << " beside sfxpack (looked in '" << dir.u8string()
                     << "'); give one with --stub PATH\n";
      return kExitInvalid;
    }
  }
  if (!CheckOutput(options.output, options.manifest, stubPath, plan, err)) return kExitInvalid;
  std::vector<uint8_t> stub;
  std::string error;
  if (!ReadWholeFile(stubPath, &stub, &error)) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "': " << error << "\n";
    return kExitInvalid;
  }
  if (stub.size() < package::kMinPackageOffset) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' is " << stub.size()
                   << " bytes long; the package offset would be " << stub.size()
                   << ", and the installer refuses an offset of 100 or less\n";
    return kExitInvalid;
  }
  // An installer given as the stub would carry its old package, unread, in
  // the new one: the stub must be bare.
  package::MemorySource stubSource(stub.data(), stub.size());
  package::PackageHead carried;
  if (package::ReadPackageHead(stubSource, &carried) == package::HeadStatus::Ok) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' already carries a package ("
                   << carried.entryCount << (carried.entryCount == 1 ? " entry" : " entries")
                   << " at offset " << carried.packageOffset
                   << "): it is an installer, not a bare stub; give " << kStubName
                   << " as the stub\n";
    return kExitInvalid;
  }

  // A signed stub's certificate table would end up inside the installer,
  // where it no longer ends the file: the installer would be refused.
  package::CertificateTable stubSignature;
  if (package::FindCertificateTable(stubSource, stub.size(), &stubSignature) !=
          package::TableStatus::Ok ||
      stubSignature.Present()) {
    ErrorLine(err) << "stub '" << stubPath.u8string()
                   << "' is signed (its security directory names a certificate table); give the "
                      "unsigned "
                   << kStubName << " and sign the installer (--sign, [installer] sign)\n";
    return kExitInvalid;
  }

  uint64_t totalBytes = 0;
  std::vector<PackWork> packWork;
  for (const PlannedFile& f : plan.files) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(f.source, ec);
    if (!ec) totalBytes += size;
    packWork.push_back({ec ? 0 : static_cast<uint64_t>(size),
                        f.compress && level == package::Compression::Best});
  }

  // Entries are packed independently, so they are packed side by side
  // where threads are available; the result does not depend on the order.
  const size_t count = plan.files.size();
  std::vector<package::BuiltEntry> entries(count);
  std::vector<std::string> errors(count);
  uint64_t dataBytes = 0;
  size_t finished = 0;
  {
    ProgressLine progress(err, options.console.ShowProgress(), "packing", totalBytes, count);
    Mutex lock;
    std::atomic<bool> failed{false};
    // Entries are packed by the plan of pack_plan.h; each call packs one.
    auto pack = [&](size_t i, unsigned threads) -> bool {
      {
        const PlannedFile& f = plan.files[i];
        package::EntrySpec spec;
        std::string error;
        if (!ReadWholeFile(f.source, &spec.data, &error)) {
          errors[i] = "cannot read '" + f.source.u8string() + "': " + error;
          failed = true;
          return false;
        }
        spec.relativePath = f.relativePath;
        spec.flags = f.skip ? package::kSkipFlag : 0;
        spec.compression = f.compress ? level : package::Compression::None;
        spec.threads = threads;
        spec.progress = [&progress, i](uint64_t done) { progress.SetItemBytes(i, done); };
        if (!package::MakeEntry(spec, &entries[i], &error)) {
          errors[i] = "'" + f.displayPath + "': " + error;
          failed = true;
          return false;
        }
        progress.FinishItem(i, spec.data.size());
        std::lock_guard<Mutex> hold(lock);
        dataBytes += spec.data.size();
        ++finished;
      }
      return true;
    };
    RunPackPlan(PlanPacking(packWork, lwc::HardwareThreads()), pack);
    if (failed) {
      for (const std::string& e : errors)
        if (!e.empty()) {
          ErrorLine(err) << e << "\n";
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
    ErrorLine(err) << badField << " does not fit its field\n";
    return kExitInvalid;
  }

  // Zero bytes between the stub and the header (the package offset points
  // past them; no reader looks at them) make the file's length a multiple
  // of 8, so that a signing tool appends its certificate table without
  // padding of its own.
  const uint64_t unpadded = package::WrittenLength(stub.size(), entries, package::Record::With);
  stub.resize(stub.size() + static_cast<size_t>((8 - unpadded % 8) % 8), 0);

  // Written under a temporary name beside the target and renamed at the
  // end, so that a failed build leaves no partial installer, and the old
  // one stays as it was.
  ReplacingFile file;
  if (!file.Open(options.output, &error)) {
    ErrorLine(err) << "cannot create a file beside '" << options.output.u8string()
                   << "': " << error << "\n";
    return kExitInvalid;
  }
  std::string writeError;
  auto sink = [&file, &writeError](const void* data, size_t size) {
    return file.Write(data, size, &writeError);
  };
  if (!package::WritePackage(stub, header, entries, sink, &error)) {
    ErrorLine(err) << "cannot write '" << file.temporary().u8string()
                   << "': " << (writeError.empty() ? error : writeError) << "\n";
    return kExitInvalid;
  }
  // Signing: the tool reads the finished file and writes a second one
  // beside it, which replaces the output once it holds the same package.
  const std::vector<std::string>& sign =
      options.signCommand.empty() ? plan.signCommand : options.signCommand;
  ReplacingFile signedFile;
  if (!sign.empty()) {
    if (!file.Close(&error) || !signedFile.ReserveName(options.output, &error)) {
      ErrorLine(err) << "cannot write beside '" << options.output.u8string() << "': " << error
                     << "\n";
      return kExitInvalid;
    }
    const std::vector<std::string> command = SubstituteFiles(
        sign, file.temporary().u8string(), signedFile.temporary().u8string());
    if (!SignInstaller(command, file.temporary(), signedFile.temporary(), err)) return kExitInvalid;
  }
  if (!(sign.empty() ? file : signedFile).Commit(&error)) {
    ErrorLine(err) << "cannot write '" << options.output.u8string() << "': " << error << "\n";
    return kExitInvalid;
  }
  std::error_code ec;
  const uint64_t total = fs::file_size(options.output, ec);
  if (options.console.quiet) return kExitOk;
  out << "built " << options.output.u8string() << ": " << entries.size() << " entries ("
      << compressed << " compressed), " << dataBytes << " bytes of data in " << packedBytes
      << " bytes, installer " << total << " bytes" << (sign.empty() ? "" : ", signed");
  if (!plan.excluded.empty())
    out << "; " << plan.excluded.size() << " excluded (sfxpack list "
        << options.manifest.u8string() << " shows them)";
  out << "\n";
  return kExitOk;
}

}  // namespace sfxpack
