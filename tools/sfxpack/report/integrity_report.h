// What list, verify and extract say and decide about a package's integrity
// record: whether there is one, whether the head matches it, whether a
// block's bytes match their CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/writer/package_image.h"

namespace sfxpack {

// The note for a package without a record.
extern const char kNoRecordNote[];
// The problem of a package whose header declares a record that is not
// there (the installer reads such a package as one without a record).
extern const char kLostRecord[];

// The value of list's "integrity:" line.
std::string IntegritySummary(const package::PackageImage& image);

// Why the head does not match the record; empty when it does or there is
// no record.
std::string HeadProblem(const package::PackageImage& image);

// Why block `i` (its bytes as read) does not match its CRC; empty when it
// does or there is no record.
std::string BlockProblem(const package::PackageImage& image, size_t i,
                         const std::vector<uint8_t>& block);

}  // namespace sfxpack
