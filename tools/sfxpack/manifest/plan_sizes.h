// The sizes of a package's files, known before any of them is read: each
// file's stamp (file_stamp.h), the 4 GiB that an entry and an installer can
// hold at most (their sizes and offsets are 32-bit fields), and the
// installer's size as far as it can be known before packing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxpack/manifest/install_estimate.h"
#include "tools/sfxpack/manifest/manifest.h"

namespace sfxpack {

// The most bytes an entry and a whole installer can hold.
constexpr uint64_t kMaxPackageBytes = 0xFFFFFFFFu;

// A message about one planned file, at its manifest line.
struct PlanNote {
  int line = 0;
  std::string where;
  std::string text;
};

// Takes every planned file's stamp, and refuses a file that cannot be read
// or is larger than an entry holds, and files to install that total more
// than a package's entries may. False when anything was refused (the notes
// say what).
bool StampPlannedFiles(PackagePlan* plan, std::vector<PlanNote>* errors);

// The installer's size before packing: the stub, the package's head and
// integrity record, and the blocks. A block is never longer than its file,
// and a stored one is the file, so the size is at least `least` (the
// compressed entries' blocks counted as nothing) and at most `most`.
struct InstallerSizeBounds {
  uint64_t least = 0;
  uint64_t most = 0;
  uint64_t storedBytes = 0;  // of the files that are stored as they are
};
InstallerSizeBounds BoundInstallerSize(const PackagePlan& plan, uint64_t stubBytes);

// The install-time estimate of the planned files, by their stamps.
InstallEstimate EstimateOf(const PackagePlan& plan);

// The bytes of everything but the blocks: header, entry count, table,
// integrity record and trailer.
uint64_t PackageHeadBytes(uint64_t entries);

}  // namespace sfxpack
