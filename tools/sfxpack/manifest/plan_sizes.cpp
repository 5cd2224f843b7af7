#include "tools/sfxpack/manifest/plan_sizes.h"

#include "package/integrity_record.h"
#include "package/records.h"

namespace sfxpack {

bool StampPlannedFiles(PackagePlan* plan, std::vector<PlanNote>* errors) {
  const size_t before = errors->size();
  for (PlannedFile& f : plan->files) {
    std::string error;
    if (!TakeStamp(f.source, &f.stamp, &error)) {
      errors->push_back({f.line, f.where, f.named + " cannot be read: " + error});
      continue;
    }
    if (f.stamp.size > kMaxPackageBytes)
      errors->push_back({f.line, f.where,
                         f.named + " is " + std::to_string(f.stamp.size) +
                             " bytes; an entry holds at most " +
                             std::to_string(kMaxPackageBytes) + " (4 GiB less one byte)"});
  }
  if (errors->size() != before) return false;
  // The entries to install must total less than 4 GiB: the format counts
  // their sizes (the free space they need) in 32 bits, whatever compression
  // does. The file that passes the limit is named.
  uint64_t total = 0;
  const PlannedFile* passing = nullptr;
  for (const PlannedFile& f : plan->files) {
    if (f.skip) continue;
    total += f.stamp.size;
    if (!passing && total > kMaxPackageBytes) passing = &f;
  }
  if (passing)
    errors->push_back({passing->line, passing->where,
                       "the files to install come to " + std::to_string(total) +
                           " bytes (" + passing->named + " passes the limit), more than the " +
                           std::to_string(kMaxPackageBytes) +
                           " (4 GiB less one byte) that the entries of one package may total: "
                           "the format counts their sizes in 32 bits, whatever compression "
                           "does; split them over several packages"});
  return errors->size() == before;
}

InstallEstimate EstimateOf(const PackagePlan& plan) {
  InstallEstimate estimate;
  estimate.entries = plan.files.size();
  for (const PlannedFile& f : plan.files)
    if (!f.skip) estimate.bytes += f.stamp.size;
  return estimate;
}

uint64_t PackageHeadBytes(uint64_t entries) {
  return uint64_t{package::kPackageHeaderSize} + package::kEntryCountSize +
         uint64_t{package::kEntrySize} * entries +
         package::IntegrityRecordLength(static_cast<uint32_t>(entries)) + package::kTrailerSize;
}

InstallerSizeBounds BoundInstallerSize(const PackagePlan& plan, uint64_t stubBytes) {
  InstallerSizeBounds bounds;
  uint64_t all = 0;
  for (const PlannedFile& f : plan.files) {
    all += f.stamp.size;
    if (!f.compress) bounds.storedBytes += f.stamp.size;
  }
  const uint64_t fixed = stubBytes + PackageHeadBytes(plan.files.size());
  bounds.least = fixed + bounds.storedBytes;
  bounds.most = fixed + all;
  return bounds;
}

}  // namespace sfxpack
