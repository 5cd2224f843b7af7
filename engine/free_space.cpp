// CheckFreeSpace: refuses, before anything is written, a package whose
// entries would not fit on the volume of the target folder.
#include <cstdint>
#include <cstring>

#include "engine/cstring_text.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "platform/optional_calls.h"
#include "platform/version.h"
#include "text/path_text.h"

using platform::Os;

namespace {

// GetDiskFreeSpaceExA is missing from the KERNEL32 of the first Windows 95
// releases, so it is looked up at run time rather than imported. False when
// it cannot be found or fails.
bool QueryExtended(const char* root, uint64_t* totalFree) {
  platform::Module kernel = LoadOptionalModule(platform::OptionalCall::GetDiskFreeSpaceExA);
  if (kernel == nullptr) return false;
  platform::ProcAddress query =
      FindOptionalCall(kernel, platform::OptionalCall::GetDiskFreeSpaceExA);
  if (query == nullptr) {
    Os().FreeLibrary(kernel);
    return false;
  }
  uint64_t freeToCaller = 0, totalBytes = 0;
  bool ok = Os().CallGetDiskFreeSpaceEx(query, root, &freeToCaller, &totalBytes, totalFree);
  Os().FreeLibrary(kernel);
  return ok;
}

// The classic query: the free bytes, and the volume's cluster (sectors per
// cluster times bytes per sector), which every version reports through it.
bool QueryClassic(const char* root, uint64_t* totalFree, uint32_t* cluster) {
  uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!Os().GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                              &totalClusters)) {
    return false;
  }
  *totalFree = uint64_t{sectorsPerCluster} * bytesPerSector * freeClusters;
  *cluster = sectorsPerCluster * bytesPerSector;
  return true;
}

// How many clusters `bytes` take (32-bit figures: one division).
uint32_t Clusters(uint32_t bytes, uint32_t cluster) {
  return bytes / cluster + (bytes % cluster != 0 ? 1 : 0);
}

// At most what the run's journal grows to (run_journal.h), in bytes: the
// run's record and the marker's, log's and commit's (the marker's holds its
// old value: 2 KiB are allowed for it), then for each entry a record of its
// file, or of the host file it sets aside with its copy's name (no longer
// than the file's own path and a set-aside name), and a record for each
// folder on the way when its folder is not the one of the entry before,
// whose folders the run has made already. A record is its texts with their
// NULs and 10 bytes.
uint64_t JournalBound(const package::PackageHead& head, uint32_t targetLength) {
  uint64_t bytes = 4 * 10 + 5 * package::kMaxPath + 2 * 1024;
  const char* previous = nullptr;
  uint32_t previousFolder = 0;
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    const package::PackageEntry& entry = head.entries[i];
    if (entry.IsSkipped()) continue;
    const char* relative = entry.relativePath;
    uint32_t separators = 0, folder = 0, length = 0;
    for (const char* p = relative; *p != '\0'; p += pathtext::CharLength(p)) {
      length = static_cast<uint32_t>(p - relative) + 1;
      if (pathtext::IsSeparator(*p)) {
        ++separators;
        folder = length;
      }
    }
    const uint32_t record = 10 + targetLength + length + 1 + 12;
    bytes += 2 * record;
    if (previous == nullptr || folder != previousFolder ||
        std::memcmp(relative, previous, folder) != 0) {
      bytes += uint64_t{separators} * record;
    }
    previous = relative;
    previousFolder = folder;
  }
  return bytes;
}

}  // namespace

StepResult InstallJob::CheckFreeSpace() {
  // The volume of the target folder: its drive's root, or for a network
  // path the share's own root.
  CString root = VolumeRootOf(targetFolder);

  uint64_t totalFree = 0;
  uint32_t cluster = 0;
  const bool extended = IsNt4OrLater() || IsWin9xOsr2OrLater();
  bool measured = extended ? QueryExtended(root.c_str(), &totalFree)
                           : QueryClassic(root.c_str(), &totalFree, &cluster);
  // The first Windows 95 cannot measure a network share (its classic query
  // takes no \\server\share\ root): such a target is not refused for that;
  // a full share fails a write, which rolls the run back as any failed
  // write does.
  if (!measured && !extended && root.GetLength() > 2 && root.GetAt(0) == '\\' &&
      root.GetAt(1) == '\\') {
    return kGoOn;
  }
  if (!measured) {
    return StopWithMessage(kNoFreeSpace);
  }
  // The extended query gives no cluster; the classic one does, on every
  // version. Where the system reports none, bytes are counted as they are.
  uint64_t ignored = 0;
  if (extended && !QueryClassic(root.c_str(), &ignored, &cluster)) cluster = 0;
  if (cluster == 0) cluster = 1;

  // What the run takes on the volume: every file rounded up to whole
  // clusters, and the journal. A host file the run replaces is set aside
  // under another name and keeps its clusters until the run ends, so
  // nothing is counted back for it. Summed in 64 bits: entries that total
  // 4 GiB or more must not wrap into a small figure that fits.
  // (A journal beyond 4 GiB is no run that fits: 32 bits keep the division
  // short.)
  const uint64_t journal = JournalBound(head, static_cast<uint32_t>(targetFolder.GetLength()));
  uint64_t clusters = (journal > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(journal)) / cluster + 1;
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    if (!head.entries[i].IsSkipped()) clusters += Clusters(head.entries[i].size, cluster);
  }
  // The run must fit with at least one byte to spare.
  if (clusters * cluster >= totalFree) {
    return StopWithMessage(kNoFreeSpace);
  }
  return kGoOn;
}
