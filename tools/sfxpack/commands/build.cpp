// sfxpack build: manifest -> installer.
#include <algorithm>
#include <atomic>
#include <functional>

#include "package/byte_source.h"
#include "lwc/encoder/lwc_threads.h"
#include "package/package_head.h"
#include "tools/pe/bytes.h"
#include "tools/pe/pe_image.h"
#include "tools/sfxpack/report/counted.h"
#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/manifest/diagnostics_print.h"
#include "tools/sfxpack/packing/block_spool.h"
#include "tools/sfxpack/packing/entry_memory.h"
#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/system/file_stamp.h"
#include "tools/sfxpack/system/machine.h"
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
  return PlanPlace(plan, options.manifest.u8string(), plan.filesLine) + "files: ";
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
std::string ChangeOf(const BuildOptions& options, const PackagePlan& plan, const PlannedFile& f,
                     std::optional<uint64_t> readBytes) {
  const std::string place =
      PlanPlace(plan, options.manifest.u8string(), f.line) + f.where + ": " + f.named;
  FileStamp now;
  std::string error;
  if (!TakeStamp(f.source, &now, &error))
    return place + " can no longer be read (" + error + "); nothing written";
  if (readBytes && *readBytes != f.stamp.size) now.size = *readBytes;
  if (now == f.stamp) return "";
  return place + " changed during the build (" + DescribeChange(f.stamp, now) +
         "); nothing written: build again once it is complete";
}

// The signing command: --sign wins over the manifest's [installer] sign.
const std::vector<std::string>& SigningCommandOf(const BuildOptions& options,
                                                 const PackagePlan& plan) {
  return options.signCommand.empty() ? plan.installer.signCommand : options.signCommand;
}

// Reads and checks the manifest, and prints what it found.
bool LoadBuildPlan(const BuildOptions& options, PackagePlan* plan, std::ostream& err) {
  Diagnostics diagnostics;
  const bool planned = LoadManifest(options.manifest, plan, &diagnostics, options.overrides);
  PrintDiagnostics(diagnostics, options.warningsAreErrors, options.console.quiet, err);
  return planned && !(options.warningsAreErrors && !diagnostics.warnings.empty());
}

// The stub given with --stub, else installer-stub.exe beside sfxpack, else
// the one the Windows build of this source tree made.
bool FindStub(const BuildOptions& options, fs::path* stubPath, std::ostream& err) {
  *stubPath = options.stub;
  if (!stubPath->empty()) return true;
  const fs::path dir = OwnExecutableDirectory();
  std::error_code ec;
  if (!dir.empty() && fs::is_regular_file(dir / kStubName, ec)) {
    *stubPath = dir / kStubName;
    return true;
  }
  if (!options.buildTreeStub.empty() && fs::is_regular_file(options.buildTreeStub, ec)) {
    *stubPath = options.buildTreeStub;
    return true;
  }
  ErrorLine(err) << "no " << kStubName << " beside sfxpack (looked in '" << dir.u8string() << "'";
  if (!options.buildTreeStub.empty())
    err << ", and at '" << options.buildTreeStub.u8string()
        << "', where the Windows build puts it: cmake --preset windows && cmake --build "
           "--preset windows";
  err << "); give one with --stub PATH\n";
  return false;
}

// Reads the stub and refuses what is no bare installer program: too short
// for a valid package offset, no 32-bit Windows GUI program, or an
// installer that already carries a package (which the new one would carry,
// unread, inside its own).
bool ReadBareStub(const fs::path& stubPath, std::vector<uint8_t>* stub, std::ostream& err) {
  std::string error;
  if (!ReadWholeFile(stubPath, stub, &error)) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "': " << error << "\n";
    return false;
  }
  if (stub->size() < package::kMinPackageOffset) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' is " << stub->size()
                   << " bytes long; the package offset would be " << stub->size()
                   << ", and the installer refuses an offset of 100 or less\n";
    return false;
  }
  const std::string notStub = StubImageProblem(*stub);
  if (!notStub.empty()) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' " << notStub << "; give "
                   << kStubName << " as the stub\n";
    return false;
  }
  package::MemorySource stubSource(stub->data(), stub->size());
  package::PackageHead carried;
  if (package::ReadPackageHead(stubSource, &carried) == package::HeadStatus::Ok) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' already carries a package ("
                   << carried.entryCount << (carried.entryCount == 1 ? " entry" : " entries")
                   << " at offset " << carried.packageOffset
                   << "): it is an installer, not a bare stub; give " << kStubName
                   << " as the stub\n";
    return false;
  }
  return true;
}

// "1.5 GiB", one decimal.
std::string DescribeBytes(uint64_t bytes) {
  const uint64_t tenths = (bytes * 10 + (uint64_t(1) << 29)) >> 30;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GiB";
}

// The packed entries, in table order, their blocks in the spool.
struct PackedEntries {
  std::vector<package::SpooledEntry> entries;
  std::unique_ptr<BlockSpool> spool;
  // The threads the packing used, of the cores, and the physical memory
  // that chose them.
  unsigned threads = 1;
  unsigned cores = 1;
  uint64_t physicalMemory = 0;
  uint64_t dataBytes = 0;    // the files' bytes
  uint64_t packedBytes = 0;  // their blocks' bytes
  size_t compressed = 0;     // entries whose block is compressed
};

// Packs one planned file into the spool, read from its file as the
// packing needs it; false with `error` set when the file cannot be read,
// changed, or cannot be packed.
bool PackOneFile(const BuildOptions& options, const PackagePlan& plan, const PlannedFile& f,
                 size_t i, package::Compression level, unsigned threads, ProgressLine& progress,
                 BlockSpool* spool, package::SpooledEntry* built, std::string* error) {
  package::EntrySpec spec;
  std::string readError;
  if (options.fileHook) options.fileHook(i, false);
  ReadableFile source;
  // A file that shrank as it was read is named as a changed one.
  auto unreadable = [&]() {
    const std::string changed = ChangeOf(options, plan, f, std::nullopt);
    *error = !changed.empty() ? changed : "cannot read '" + f.source.u8string() + "': " + readError;
    return false;
  };
  if (!source.Open(f.source, &readError)) return unreadable();
  *error = ChangeOf(options, plan, f, source.size());
  if (!error->empty()) return false;
  if (options.fileHook) options.fileHook(i, true);
  spec.relativePath = f.relativePath;
  spec.flags = f.skip ? package::kSkipFlag : 0;
  spec.compression = f.compress ? level : package::Compression::None;
  spec.threads = threads;
  spec.progress = [&progress, i](uint64_t done) { progress.SetItemBytes(i, done); };
  std::string packError;
  switch (spool->Pack(i, spec, &source, built, &packError)) {
    case BlockSpool::Result::Ok:
      break;
    case BlockSpool::Result::ReadFailed:
      readError = packError;
      return unreadable();
    case BlockSpool::Result::WriteFailed:
      *error = "cannot write '" + spool->path().u8string() + "': " + packError;
      return false;
    case BlockSpool::Result::Refused:
      *error = "'" + f.displayPath + "': " + packError;
      return false;
  }
  progress.FinishItem(i, source.size());
  return true;
}

// Packs every planned file. Entries are packed independently, so they are
// packed side by side where threads are available (by the plan of
// pack_plan.h); the result does not depend on the order. Their blocks go
// to a spool beside the output, not into memory. The threads are the cores
// unless the memory they would take at the best level exceeds half of the
// machine's.
bool PackEntries(const BuildOptions& options, const PackagePlan& plan, package::Compression level,
                 PackedEntries* packed, std::ostream& err) {
  uint64_t totalBytes = 0;
  std::vector<PackWork> packWork;
  for (const PlannedFile& f : plan.files) {
    totalBytes += f.stamp.size;
    packWork.push_back({f.stamp.size, f.compress && level == package::Compression::Best});
  }
  const size_t count = plan.files.size();
  packed->entries.assign(count, {});
  packed->spool = std::make_unique<BlockSpool>(count);
  std::string error;
  if (!packed->spool->Create(options.output, &error)) {
    ErrorLine(err) << "cannot create a file beside '" << options.output.u8string()
                   << "': " << error << "\n";
    return false;
  }
  packed->cores = lwc::HardwareThreads();
  packed->physicalMemory = PhysicalMemoryBytes();
  packed->threads =
      options.threads ? options.threads : ChooseThreads(packed->cores, packed->physicalMemory);
  std::vector<std::string> errors(count);
  {
    ProgressLine progress(err, options.console.ShowProgress(), "packing", totalBytes, count);
    std::atomic<bool> failed{false};
    auto pack = [&](size_t i, unsigned threads) -> bool {
      if (!PackOneFile(options, plan, plan.files[i], i, level, threads, progress,
                       packed->spool.get(), &packed->entries[i], &errors[i])) {
        failed = true;
        return false;
      }
      return true;
    };
    RunPackPlan(PlanPacking(packWork, packed->threads), pack);
    if (failed) {
      for (const std::string& e : errors)
        if (!e.empty()) {
          ErrorLine(err) << e << "\n";
          break;
        }
      return false;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    packed->dataBytes += plan.files[i].stamp.size;
    packed->packedBytes += packed->entries[i].blockBytes;
    if (!packed->entries[i].entry.IsStored()) ++packed->compressed;
  }
  return true;
}

// What the installer must hold of each compressed entry at once.
bool CheckEntryMemory(const BuildOptions& options, const PackagePlan& plan,
                      const PackedEntries& packed, std::ostream& err) {
  bool refused = false;
  for (size_t i = 0; i < packed.entries.size(); ++i) {
    const package::PackageEntry& entry = packed.entries[i].entry;
    const EntryMemory verdict = JudgeEntryMemory(entry);
    if (verdict == EntryMemory::Fits) continue;
    const std::string message = EntryMemoryMessage(verdict, plan.files[i].displayPath, entry);
    if (verdict == EntryMemory::BeyondEveryone || options.warningsAreErrors) {
      ErrorLine(err) << message << (verdict != EntryMemory::BeyondEveryone ? " [--werror]" : "")
                     << "\n";
      refused = true;
    } else {
      WarningLine(err) << message << "\n";
    }
  }
  return !refused;
}

// A file read early may have changed while later ones were packed.
bool CheckFilesUnchanged(const BuildOptions& options, const PackagePlan& plan,
                         std::ostream& err) {
  for (const PlannedFile& f : plan.files) {
    const std::string changed = ChangeOf(options, plan, f, std::nullopt);
    if (!changed.empty()) {
      ErrorLine(err) << changed << "\n";
      return false;
    }
  }
  return true;
}

// Pads the stub for the package that follows it and, when the stub has a
// header checksum, makes it over the whole installer, package included: a
// first pass sums what the write will give.
bool SealStub(std::vector<uint8_t>* stub, const package::PackageHeader& header,
              const PackedEntries& packed, std::ostream& err) {
  // The checksum's place is read before the padding, which no longer
  // belongs to the image's last section.
  pe::PeLayout layout;
  std::string error;
  const bool checksummed = pe::ReadPeLayout(*stub, &layout, &error) && layout.checksum != 0;

  // Zero bytes between the stub and the header (the package offset points
  // past them; no reader looks at them) make the file's length a multiple
  // of 8, so that a signing tool appends its certificate table without
  // padding of its own. The checksum covers them.
  const uint64_t unpadded =
      package::WrittenLength(stub->size(), packed.entries, package::Record::With);
  stub->resize(stub->size() + static_cast<size_t>((8 - unpadded % 8) % 8), 0);

  if (!checksummed) return true;
  pe::PeChecksum checksum(layout.checksumOffset);
  if (!package::WriteSpooledPackage(*stub, header, packed.entries,
                                    packed.spool->Blocks(packed.entries),
                                    [&checksum](const void* data, size_t size) {
                                      checksum.Add(static_cast<const uint8_t*>(data), size);
                                      return true;
                                    },
                                    &error)) {
    ErrorLine(err) << "cannot read '" << packed.spool->path().u8string() << "' back\n";
    return false;
  }
  pe::PutLe32(*stub, layout.checksumOffset, checksum.Finish());
  return true;
}

// Writes the installer under a temporary name beside the output, signs it
// when a signing command is given, and renames the result over the output,
// so that a failed build leaves no partial installer and the old one stays
// as it was.
bool WriteInstaller(const BuildOptions& options, const PackagePlan& plan,
                    const std::vector<uint8_t>& stub, const package::PackageHeader& header,
                    const PackedEntries& packed, std::ostream& err) {
  const std::vector<package::SpooledEntry>& entries = packed.entries;
  std::string error;
  ReplacingFile file;
  if (!file.Open(options.output, &error)) {
    ErrorLine(err) << "cannot create a file beside '" << options.output.u8string()
                   << "': " << error << "\n";
    return false;
  }
  std::string writeError;
  auto sink = [&file, &writeError](const void* data, size_t size) {
    return file.Write(data, size, &writeError);
  };
  if (!package::WriteSpooledPackage(stub, header, entries, packed.spool->Blocks(entries), sink,
                                    &error)) {
    ErrorLine(err) << "cannot write '" << file.temporary().u8string()
                   << "': " << (writeError.empty() ? error : writeError) << "\n";
    return false;
  }
  // Signing: the tool reads the finished file and writes a second one
  // beside it, which replaces the output once it holds the same package. A
  // tool that signs in place gets a second copy of the finished file, so
  // that the unsigned one stays for the comparison.
  const std::vector<std::string>& sign = SigningCommandOf(options, plan);
  ReplacingFile signedFile;
  if (!sign.empty()) {
    const bool inPlace = SignsInPlace(sign);
    bool ready = file.Close(&error);
    if (ready && inPlace) {
      auto copySink = [&signedFile, &writeError](const void* data, size_t size) {
        return signedFile.Write(data, size, &writeError);
      };
      ready = signedFile.Open(options.output, &error) &&
              package::WriteSpooledPackage(stub, header, entries, packed.spool->Blocks(entries),
                                           copySink, &error) &&
              signedFile.Close(&error);
      if (!writeError.empty()) error = writeError;
    } else if (ready) {
      ready = signedFile.ReserveName(options.output, &error);
    }
    packed.spool->Release();
    if (!ready) {
      ErrorLine(err) << "cannot write beside '" << options.output.u8string() << "': " << error
                     << "\n";
      return false;
    }
    const std::vector<std::string> command =
        inPlace ? SubstituteFiles(sign, signedFile.temporary().u8string(), "")
                : SubstituteFiles(sign, file.temporary().u8string(),
                                  signedFile.temporary().u8string());
    if (!SignInstaller(command, file.temporary(), signedFile.temporary(), err)) return false;
  }
  packed.spool->Release();
  if (!(sign.empty() ? file : signedFile).Commit(&error)) {
    ErrorLine(err) << "cannot write '" << options.output.u8string() << "': " << error << "\n";
    return false;
  }
  return true;
}

// The two report lines of a good build.
void ReportBuilt(const BuildOptions& options, const PackagePlan& plan,
                 const PackedEntries& packed, std::ostream& out) {
  std::error_code ec;
  const uint64_t total = fs::file_size(options.output, ec);
  const size_t count = packed.entries.size();
  out << "built " << options.output.u8string() << ": " << Counted(count, "entry", "entries")
      << " (" << packed.compressed << " compressed), "
      << packed.dataBytes << " bytes of data in " << packed.packedBytes << " bytes, installer "
      << total << " bytes" << (SigningCommandOf(options, plan).empty() ? "" : ", signed");
  if (!plan.excluded.empty())
    out << "; " << plan.excluded.size() << " excluded (sfxpack list "
        << options.manifest.u8string() << " shows them)";
  out << "\n";
  out << "install time: " << DescribeEstimate(EstimateOf(plan)) << "\n";
  if (packed.threads < packed.cores && !options.threads)
    out << "threads: " << packed.threads << " of " << packed.cores
        << " cores, so that the packing's memory (" << DescribeBytes(PackingMemory(packed.threads))
        << ") stays within half of the " << DescribeBytes(packed.physicalMemory)
        << " of physical memory; --threads chooses\n";
}

}  // namespace

// The steps of a build, each of which reports its own refusal; nothing is
// written until every check has passed.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  PackagePlan plan;
  if (!LoadBuildPlan(options, &plan, err)) return kExitInvalid;
  const package::Compression level =
      options.level.value_or(plan.level.value_or(package::Compression::Best));

  fs::path stubPath;
  if (!FindStub(options, &stubPath, err)) return kExitInvalid;
  if (!CheckOutput(options.output, options.manifest, stubPath, plan, err)) return kExitInvalid;
  // A build that was killed outright left its temporary files: they are
  // named (not removed: they are the packager's to look at).
  for (const fs::path& leftover : LeftoverTemporaries(options.output))
    WarningLine(err) << "'" << leftover.u8string()
                     << "' is left over from a build that was stopped (its process no longer "
                        "runs); remove it\n";
  std::vector<uint8_t> stub;
  if (!ReadBareStub(stubPath, &stub, err)) return kExitInvalid;
  // From the bare stub's size: the resources added below are a few KiB
  // (an icon's images at most), and the writer refuses a file over 4 GiB.
  if (!CheckInstallerBound(options, plan, stub.size(), err)) return kExitInvalid;

  // Each installer carries its own version resource and icon; the package
  // follows the rewritten stub's end.
  std::vector<uint8_t> installerStub;
  std::string error;
  if (!MakeInstallerStub(stub, plan, options.output.filename().u8string(), &installerStub,
                         &error)) {
    ErrorLine(err) << "stub '" << stubPath.u8string() << "' " << error << "; give " << kStubName
                   << " as the stub\n";
    return kExitInvalid;
  }
  stub = std::move(installerStub);

  PackedEntries packed;
  if (!PackEntries(options, plan, level, &packed, err)) return kExitInvalid;
  if (!CheckEntryMemory(options, plan, packed, err)) return kExitInvalid;
  if (!CheckFilesUnchanged(options, plan, err)) return kExitInvalid;
  const uint64_t installerBytes =
      stub.size() + PackageHeadBytes(packed.entries.size()) + packed.packedBytes;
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
  if (!SealStub(&stub, header, packed, err)) return kExitInvalid;
  if (!WriteInstaller(options, plan, stub, header, packed, err)) return kExitInvalid;
  if (!options.console.quiet) ReportBuilt(options, plan, packed, out);
  return kExitOk;
}

}  // namespace sfxpack
