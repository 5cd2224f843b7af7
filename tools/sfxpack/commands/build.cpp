// sfxpack build: manifest -> installer.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "package/byte_source.h"
#include "lwc/encoder/lwc_threads.h"
#include "package/package_head.h"
#include "tools/pe/bytes.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/manifest/diagnostics_print.h"
#include "tools/sfxpack/packing/entry_memory.h"
#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/system/file_stamp.h"
#include "tools/sfxpack/packing/installer_resources.h"
#include "tools/sfxpack/manifest/manifest.h"
#include "tools/sfxpack/packing/pack_plan.h"
#include "tools/sfxpack/manifest/plan_sizes.h"
#include "tools/sfxpack/report/progress.h"
#include "tools/sfxpack/signing/signing.h"
#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/packing/stub_check.h"
#include "tools/sfxpack/text/text_cp932.h"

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

// "m.toml:12: files: ", for messages about the whole file set.
std::string FilesPlace(const BuildOptions& options, const PackagePlan& plan) {
  return options.manifest.u8string() + ":" + std::to_string(plan.filesLine) + ": files: ";
}

// Refuses, before anything is read, an installer that cannot fit 4 GiB
// even if every compressed entry came to nothing; warns of one that fits
// only if compression brings it below.
bool CheckInstallerBound(const BuildOptions& options, const PackagePlan& plan, uint64_t stubBytes,
                         std::ostream& err) {
  const InstallerSizeBounds bounds = BoundInstallerSize(plan, stubBytes);
  if (bounds.least > kMaxPackageBytes) {
    ErrorLine(err) << FilesPlace(options, plan) << "the installer would be at least "
                   << bounds.least << " bytes (" << bounds.storedBytes
                   << " of them files stored as they are, with compress = false), more than the "
                   << kMaxPackageBytes << " (4 GiB less one byte) an installer holds\n";
    return false;
  }
  if (bounds.most > kMaxPackageBytes) {
    (options.warningsAreErrors ? ErrorLine(err) : WarningLine(err))
        << FilesPlace(options, plan) << "the files, the stub and the package's head come to "
        << bounds.most << " bytes, more than the " << kMaxPackageBytes
        << " (4 GiB less one byte) an installer holds: it is built only if compression brings "
           "it below, which is known once every file is packed"
        << (options.warningsAreErrors ? " [--werror]" : "") << "\n";
    if (options.warningsAreErrors) return false;
  }
  return true;
}

// Empty when `f` is as it was when the manifest was loaded (and was read
// at that size, when `readBytes` is given); else the error that names it.
std::string ChangeOf(const BuildOptions& options, const PlannedFile& f,
                     std::optional<uint64_t> readBytes) {
  const std::string place = options.manifest.u8string() + ":" + std::to_string(f.line) + ": " +
                            f.where + ": " + f.named;
  FileStamp now;
  std::string error;
  if (!TakeStamp(f.source, &now, &error))
    return place + " can no longer be read (" + error + "); nothing written";
  if (readBytes && *readBytes != f.stamp.size) now.size = *readBytes;
  if (now == f.stamp) return "";
  return place + " changed during the build (" + DescribeChange(f.stamp, now) +
         "); nothing written: build again once it is complete";
}

}  // namespace

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  PackagePlan plan;
  Diagnostics diagnostics;
  const bool planned = LoadManifest(options.manifest, &plan, &diagnostics);
  PrintDiagnostics(diagnostics, options.warningsAreErrors, options.console.quiet, err);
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
  // A build that was killed outright left its temporary files: they are
  // named (not removed: they are the packager's to look at).
  for (const fs::path& leftover : LeftoverTemporaries(options.output))
    WarningLine(err) << "'" << leftover.u8string()
                     << "' is left over from a build that was stopped (its process no longer "
                        "runs); remove it\n";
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
  const std::string notStub = StubImageProblem(stub);
  if (!notStub.empty()) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' " << notStub << "; give "
                   << kStubName << " as the stub\n";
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

  // From the bare stub's size: the resources added below are a few KiB
  // (an icon's images at most), and the writer refuses a file over 4 GiB.
  if (!CheckInstallerBound(options, plan, stub.size(), err)) return kExitInvalid;

  // Each installer carries its own version resource and icon; the package
  // follows the rewritten stub's end.
  std::vector<uint8_t> installerStub;
  if (!MakeInstallerStub(stub, plan, options.output.filename().u8string(), &installerStub,
                         &error)) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' " << error << "; give " << kStubName
                   << " as the stub\n";
    return kExitInvalid;
  }
  stub = std::move(installerStub);

  uint64_t totalBytes = 0;
  std::vector<PackWork> packWork;
  for (const PlannedFile& f : plan.files) {
    totalBytes += f.stamp.size;
    packWork.push_back({f.stamp.size, f.compress && level == package::Compression::Best});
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
        if (options.fileHook) options.fileHook(i, false);
        if (!ReadWholeFile(f.source, &spec.data, &error)) {
          // A file that shrank as it was read is named as a changed one.
          const std::string changed = ChangeOf(options, f, std::nullopt);
          errors[i] = !changed.empty() ? changed
                                       : "cannot read '" + f.source.u8string() + "': " + error;
          failed = true;
          return false;
        }
        const std::string changed = ChangeOf(options, f, spec.data.size());
        if (!changed.empty()) {
          errors[i] = changed;
          failed = true;
          return false;
        }
        if (options.fileHook) options.fileHook(i, true);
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
  // What the installer must hold of each compressed entry at once.
  bool refused = false;
  for (size_t i = 0; i < count; ++i) {
    const EntryMemory verdict = JudgeEntryMemory(entries[i].entry);
    if (verdict == EntryMemory::Fits) continue;
    const std::string message =
        EntryMemoryMessage(verdict, plan.files[i].displayPath, entries[i].entry);
    if (verdict == EntryMemory::BeyondEveryone || options.warningsAreErrors) {
      ErrorLine(err) << message << (verdict == EntryMemory::BeyondNt ? " [--werror]" : "") << "\n";
      refused = true;
    } else {
      WarningLine(err) << message << "\n";
    }
  }
  if (refused) return kExitInvalid;

  uint64_t packedBytes = 0;
  size_t compressed = 0;
  for (const package::BuiltEntry& e : entries) {
    packedBytes += e.block.size();
    if (!e.entry.IsStored()) ++compressed;
  }
  // A file read early may have changed while later ones were packed.
  for (const PlannedFile& f : plan.files) {
    const std::string changed = ChangeOf(options, f, std::nullopt);
    if (!changed.empty()) {
      ErrorLine(err) << changed << "\n";
      return kExitInvalid;
    }
  }
  const uint64_t installerBytes = stub.size() + PackageHeadBytes(entries.size()) + packedBytes;
  if (installerBytes > kMaxPackageBytes) {
    ErrorLine(err) << FilesPlace(options, plan) << "the installer would be " << installerBytes
                   << " bytes, more than the " << kMaxPackageBytes
                   << " (4 GiB less one byte) an installer holds; nothing written\n";
    return kExitInvalid;
  }

  package::PackageHeader header;
  std::string badField;
  if (!package::MakeHeader(plan.texts, &header, &badField)) {
    ErrorLine(err) << badField << " does not fit its field\n";
    return kExitInvalid;
  }

  // The stub's header checksum, when it has one, is made over the whole
  // installer, package included: a first pass sums what the second writes.
  // Its place is read before the padding below, which no longer belongs
  // to the image's last section.
  pe::PeLayout layout;
  const bool checksummed = pe::ReadPeLayout(stub, &layout, &error) && layout.checksum != 0;

  // Zero bytes between the stub and the header (the package offset points
  // past them; no reader looks at them) make the file's length a multiple
  // of 8, so that a signing tool appends its certificate table without
  // padding of its own. The checksum covers them.
  const uint64_t unpadded = package::WrittenLength(stub.size(), entries, package::Record::With);
  stub.resize(stub.size() + static_cast<size_t>((8 - unpadded % 8) % 8), 0);

  if (checksummed) {
    pe::PeChecksum checksum(layout.checksumOffset);
    package::WritePackage(stub, header, entries,
                          [&checksum](const void* data, size_t size) {
                            checksum.Add(static_cast<const uint8_t*>(data), size);
                            return true;
                          },
                          &error);
    pe::PutLe32(stub, layout.checksumOffset, checksum.Finish());
  }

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
  // beside it, which replaces the output once it holds the same package. A
  // tool that signs in place gets a second copy of the finished file, so
  // that the unsigned one stays for the comparison.
  const std::vector<std::string>& sign =
      options.signCommand.empty() ? plan.installer.signCommand : options.signCommand;
  ReplacingFile signedFile;
  if (!sign.empty()) {
    const bool inPlace = SignsInPlace(sign);
    bool ready = file.Close(&error);
    if (ready && inPlace) {
      auto copySink = [&signedFile, &writeError](const void* data, size_t size) {
        return signedFile.Write(data, size, &writeError);
      };
      ready = signedFile.Open(options.output, &error) &&
              package::WritePackage(stub, header, entries, copySink, &error) &&
              signedFile.Close(&error);
      if (!writeError.empty()) error = writeError;
    } else if (ready) {
      ready = signedFile.ReserveName(options.output, &error);
    }
    if (!ready) {
      ErrorLine(err) << "cannot write beside '" << options.output.u8string() << "': " << error
                     << "\n";
      return kExitInvalid;
    }
    const std::vector<std::string> command =
        inPlace ? SubstituteFiles(sign, signedFile.temporary().u8string(), "")
                : SubstituteFiles(sign, file.temporary().u8string(),
                                  signedFile.temporary().u8string());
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
  out << "install time: " << DescribeEstimate(EstimateOf(plan)) << "\n";
  return kExitOk;
}

}  // namespace sfxpack
