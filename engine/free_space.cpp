// CheckFreeSpace: refuses, before anything is written, a package whose
// entries would not fit on the volume of the target folder.
#include <cstdint>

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

bool QueryClassic(const char* root, uint64_t* totalFree) {
  uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!Os().GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                              &totalClusters)) {
    return false;
  }
  *totalFree = uint64_t{sectorsPerCluster} * bytesPerSector * freeClusters;
  return true;
}

}  // namespace

StepResult InstallJob::CheckFreeSpace() {
  // Summed in 64 bits: entries that total 4 GiB or more must not wrap
  // into a small figure that fits.
  uint64_t required = 0;
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    if (!head.entries[i].IsSkipped()) required += head.entries[i].size;
  }

  // The volume of the target folder: its drive's root, or for a network
  // path the share's own root.
  CString root = VolumeRootOf(targetFolder);

  uint64_t totalFree = 0;
  const bool extended = IsNt4OrLater() || IsWin9xOsr2OrLater();
  bool measured = extended ? QueryExtended(root.c_str(), &totalFree)
                           : QueryClassic(root.c_str(), &totalFree);
  // The first Windows 95 cannot measure a network share (its classic query
  // takes no \\server\share\ root): such a target is not refused for that;
  // a full share fails a write, which rolls the run back as any failed
  // write does.
  if (!measured && !extended && root.GetLength() > 2 && root.GetAt(0) == '\\' &&
      root.GetAt(1) == '\\') {
    return kGoOn;
  }
  // The entries must fit with at least one byte to spare.
  if (!measured || required >= totalFree) {
    ShowMessage(kNoFreeSpace, platform::kMbOk);
    return kStop;
  }
  return kGoOn;
}
