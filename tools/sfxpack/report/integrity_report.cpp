#include "tools/sfxpack/report/integrity_report.h"

#include <cstdio>

#include "package/crc32.h"

namespace sfxpack {

const char kNoRecordNote[] =
    "no integrity record: only decoding checked (a stored block cannot be checked at all, and "
    "an LWC block only where its damage breaks the stream)";

const char kLostRecord[] =
    "the header declares an integrity record, but none that holds lies before the trailer "
    "(the record is damaged, or bytes were added or cut at the end)";

std::string IntegritySummary(const package::PackageImage& image) {
  if (!image.hasRecord && image.recordDeclared)
    return "declared by the header, but damaged or missing (only decoding can be checked)";
  if (!image.hasRecord) return "none (only decoding can be checked)";
  std::string text = "CRC-32 of the head and of " + std::to_string(image.blockCrcs.size()) +
                     " block(s); ";
  if (image.headMismatch == package::HeadMismatch::None) return text + "the head matches";
  return text + "the head does NOT match: " + package::DescribeHeadMismatch(image.headMismatch);
}

std::string HeadProblem(const package::PackageImage& image) {
  if (!image.hasRecord || image.headMismatch == package::HeadMismatch::None) return {};
  return package::DescribeHeadMismatch(image.headMismatch);
}

std::string BlockProblem(const package::PackageImage& image, size_t i,
                         const std::vector<uint8_t>& block) {
  if (package::BlockCrcHolds(image, i, block)) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "the data block's bytes do not match the integrity record (CRC-32 %08X, "
                "recorded %08X)",
                static_cast<unsigned>(package::Crc32(0, block.data(), block.size())),
                static_cast<unsigned>(i < image.blockCrcs.size() ? image.blockCrcs[i] : 0));
  return text;
}

}  // namespace sfxpack
