// Fuzz target: whole installer files, as the packaging tools and the
// installer itself read them.
//
//  1. The package image reader, from memory and from a stream: both agree,
//     and an accepted image is consistent (offsets inside the file, blocks
//     back to back, every block that lies in the file readable).
//  2. The installer's own ReadPackage on the simulated Windows with the
//     input as its executable: it accepts exactly what the image reader
//     accepts, reads the same head and nothing beyond it, shows one message
//     when it refuses, and leaves no handle or heap block behind.
//  3. A whole run in start-up order (folder choice into C:\Target\, or a
//     host lookup that finds no host) with the user pressing Extract: a run
//     that fails leaves the machine as it was, a run that succeeds writes
//     nothing outside the target folder, and nothing is left open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/writer/package_image.h"
#include "platform/sim/simulated_windows.h"
#include "text/path_clash.h"

namespace {

const char kExe[] = "C:\\Setup\\inst.exe";

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "package reader fuzz: %s\n", what);
  std::abort();
}
#define CHECK(cond)                   \
  do {                                \
    if (!(cond)) Fail(#cond);         \
  } while (0)

bool SameImage(const package::PackageImage& a, const package::PackageImage& b) {
  return a.fileLength == b.fileLength && a.packageEnd == b.packageEnd &&
         a.certificates.offset == b.certificates.offset &&
         a.certificates.size == b.certificates.size &&
         a.certificates.padding == b.certificates.padding && a.packageOffset == b.packageOffset &&
         std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.entryCount == b.entryCount &&
         std::memcmp(a.entries.get(), b.entries.get(),
                     a.entryCount * sizeof(package::PackageEntry)) == 0 &&
         a.firstBlockOffset == b.firstBlockOffset && a.blockOffsets == b.blockOffsets &&
         a.blocksEnd == b.blocksEnd && a.recordDeclared == b.recordDeclared &&
         a.hasRecord == b.hasRecord && a.blockCrcs == b.blockCrcs &&
         a.headMismatch == b.headMismatch;
}

void CheckImage(const uint8_t* data, size_t size, const package::PackageImage& image) {
  CHECK(image.fileLength == size);
  // A signed file's package ends before its certificate table and the zero
  // padding in front of it; the table ends the file.
  const package::CertificateTable& table = image.certificates;
  if (table.Present()) {
    CHECK(uint64_t{table.offset} + table.size == size);
    CHECK(table.padding <= 7 && image.packageEnd + table.padding == table.offset);
    for (uint64_t i = image.packageEnd; i < table.offset; ++i) CHECK(data[i] == 0);
  } else {
    CHECK(image.packageEnd == size);
  }
  CHECK(image.packageOffset > 100 && image.packageOffset <= image.packageEnd);
  CHECK(image.entryCount != 0 && image.entries != nullptr);
  CHECK(image.firstBlockOffset ==
        uint64_t{image.packageOffset} + package::kPackageHeaderSize + 4 +
            uint64_t{package::kEntrySize} * image.entryCount);
  CHECK(image.firstBlockOffset <= image.packageEnd);
  CHECK(std::memcmp(&image.header, data + image.packageOffset, package::kPackageHeaderSize) == 0);
  uint64_t at = image.firstBlockOffset;
  for (size_t i = 0; i < image.entryCount; ++i) {
    CHECK(image.blockOffsets[i] == at);
    at += image.entries[i].packedSize;
  }
  CHECK(image.blocksEnd == at);
}

// The main dialog with Extract pressed, as the real handler runs it.
class ExtractingDialog : public StartupHooks {
 public:
  void Enable3dLook() override {}
  int RunMainDialog(InstallJob& job) override {
    const StepResult result = job.RunExtraction(nullptr);
    ShowMessage(result == kGoOn ? kExtractFinished : kExtractFailed, platform::kMbOk);
    return result == kGoOn ? platform::kIdOk : platform::kIdCancel;
  }
};

// The relative path of an entry that writes a file; null for a skipped one.
const char* WrittenPath(const void* context, uint32_t index) {
  const package::PackageEntry& entry = static_cast<const package::PackageEntry*>(context)[index];
  return entry.IsSkipped() ? nullptr : entry.relativePath;
}

// Two entries that Windows would take for one file, or a file and a folder
// of one name: the installer refuses such a package as damaged.
bool PathsClash(const package::PackageImage& image) {
  if (image.entries == nullptr || image.entryCount == 0) return false;
  std::vector<uint32_t> order(image.entryCount);
  uint32_t first = 0, second = 0;
  return pathtext::FindPathClash(image.entryCount, WrittenPath, image.entries.get(), order.data(),
                                 &first, &second);
}

void ReadAsInstaller(const std::string& bytes, package::ImageStatus status,
                     const package::PackageImage& image) {
  sim::SimulatedWindows os;
  sim::ScopedSimulation scope(os);
  os.SetCommandLine("\"C:\\Setup\\inst.exe\"");
  os.AddFile(kExe, bytes);
  {
    InstallJob job("\"C:\\Setup\\inst.exe\"");
    const StepResult result = job.ReadPackage();
    // The installer also refuses a head that its integrity record refuses.
    const bool accepted = status == package::ImageStatus::Ok &&
                          image.headMismatch == package::HeadMismatch::None &&
                          !PathsClash(image);
    CHECK((result == kGoOn) == accepted);
    if (result == kGoOn) {
      CHECK(os.messages.empty());
      CHECK(std::memcmp(&job.Header(), &image.header, sizeof job.Header()) == 0);
      CHECK(job.EntryCount() == image.entryCount);
      CHECK(std::memcmp(job.EntryTable(), image.entries.get(),
                        image.entryCount * sizeof(package::PackageEntry)) == 0);
      CHECK(job.FirstBlockOffset() == image.firstBlockOffset);
      CHECK((job.BlockCrcs() != nullptr) == image.hasRecord);
      for (size_t i = 0; image.hasRecord && i < image.blockCrcs.size(); ++i)
        CHECK(job.BlockCrcs()[i] == image.blockCrcs[i]);
    } else {
      CHECK(os.messages.size() == 1 && os.messages[0].text == kDamagedPackage);
    }
    // The head only: the program's DOS and PE headers and the bytes before
    // a certificate table, trailer, header, entry count, entry table, and
    // the integrity record's footer and block CRCs.
    CHECK(os.CallCount(sim::Call::ReadFile) <= 9);
    CHECK(os.CallCount(sim::Call::RegOpenKeyEx) == 0);
  }
  CHECK(os.OpenHandleCount() == 0);
  CHECK(os.LiveAllocations() == 0);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void RunWhole(const std::string& bytes) {
  sim::SimulatedWindows os;
  sim::ScopedSimulation scope(os);
  os.SetCommandLine("\"C:\\Setup\\inst.exe\"");
  os.SetFreeBytes('C', 8u << 20);
  os.SetHeapLimit(4u << 20);
  os.AddFile(kExe, bytes);
  os.AddFolder("C:\\Target");
  os.AddFile("C:\\Target\\Host.dat", "host data");
  os.AddFolder("C:\\Windows");
  os.AddFile("C:\\Windows\\System.ini", "[boot]");
  os.browseAnswers.push_back({sim::BrowseAnswer::Choose, "C:\\Target"});
  os.messageAnswers.push_back(platform::kIdYes);  // gives up if asked to
  const sim::Snapshot before = os.TakeSnapshot();
  RunOutcome outcome = RunOutcome::kStopped;
  {
    ExtractingDialog dialog;
    std::unique_ptr<InstallJob> job;
    outcome = RunInstaller(job, dialog);
  }
  const sim::Snapshot after = os.TakeSnapshot();
  if (outcome == RunOutcome::kInstalled) {
    // Nothing outside the target folder was touched.
    for (const auto& f : before.files) {
      if (StartsWith(f.first, "C:\\TARGET\\")) continue;
      auto it = after.files.find(f.first);
      CHECK(it != after.files.end() && it->second == f.second);
    }
    for (const auto& f : after.files) {
      CHECK(before.files.count(f.first) != 0 || StartsWith(f.first, "C:\\TARGET\\"));
    }
    CHECK(after.registry == before.registry);
  } else {
    if (after != before) {
      std::fprintf(stderr, "%s", after.DiffAgainst(before).c_str());
      Fail("a failed run left a trace");
    }
    CHECK(!os.messages.empty());
  }
  CHECK(os.OpenHandleCount() == 0);
  CHECK(os.OpenKeyCount() == 0);
  CHECK(os.LiveAllocations() == 0);
  CHECK(os.unexpectedPrompts == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  package::PackageImage image;
  const package::ImageStatus status = package::ReadPackageImage(data, size, &image);
  if (status == package::ImageStatus::Ok) CheckImage(data, size, image);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(bytes);
    package::PackageImage streamed;
    const package::ImageStatus streamStatus = package::ReadPackageImage(in, &streamed);
    CHECK(streamStatus == status);
    if (status == package::ImageStatus::Ok) {
      CHECK(SameImage(image, streamed));
      for (size_t i = 0; i < image.entryCount && i < 64; ++i) {
        std::vector<uint8_t> block;
        const bool read = package::ReadBlock(in, image, i, &block);
        CHECK(read == image.BlockInFile(i));
        if (read) {
          CHECK(block.size() == image.entries[i].packedSize);
          CHECK(block.empty() ||
                std::memcmp(block.data(), data + image.blockOffsets[i], block.size()) == 0);
        }
      }
    }
  }

  ReadAsInstaller(bytes, status, image);
  // Whole runs for packages of a size that keeps the run short.
  if (status == package::ImageStatus::Ok && image.entryCount <= 16) RunWhole(bytes);
  return 0;
}
