// The package appended to the installer: its byte layout.
//
//   [program][PackageHeader][entry count][PackageEntry x count][data blocks][trailer]
//
// The trailer is the file's last 4 bytes: the package offset from the start
// of the file. All integers are unsigned 32-bit little-endian; texts are
// code page 932, NUL-terminated inside fixed-width, zero-padded fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace package {

constexpr uint32_t kMinPackageOffset = 101;  // an offset of 100 or less is refused
constexpr uint32_t kSkipFlag = 0x01000000u;
constexpr size_t kMaxPath = 260;

// Field widths, with the terminator.
constexpr size_t kTitleWidth = 182;
constexpr size_t kDescriptionWidth = 362;
constexpr size_t kProgramWidth = 260;
constexpr size_t kArgumentsWidth = 260;
constexpr size_t kHostProductKeyWidth = 128;
constexpr size_t kMakerKeyWidth = 21;
constexpr size_t kPackageIdWidth = 21;
constexpr size_t kRelativePathWidth = 260;

struct PackageHeader {
  char title[kTitleWidth];
  char description[kDescriptionWidth];
  char programText[kProgramWidth];
  char argumentText[kArgumentsWidth];
  char hostProductKey[kHostProductKeyWidth];
  uint8_t reserved1[4];
  char makerKey[kMakerKeyWidth];
  char packageId[kPackageIdWidth];
  uint8_t reserved2[6];
};

struct PackageEntry {
  char relativePath[kRelativePathWidth];
  uint32_t packedSize;
  uint32_t size;
  uint32_t reserved;
  uint32_t flags;

  bool IsSkipped() const { return (flags & kSkipFlag) != 0; }
  bool IsStored() const { return packedSize == size; }
};

static_assert(sizeof(PackageHeader) == 1244, "PackageHeader is 1244 bytes");
static_assert(offsetof(PackageHeader, title) == 0);
static_assert(offsetof(PackageHeader, description) == 182);
static_assert(offsetof(PackageHeader, programText) == 544);
static_assert(offsetof(PackageHeader, argumentText) == 804);
static_assert(offsetof(PackageHeader, hostProductKey) == 1064);
static_assert(offsetof(PackageHeader, reserved1) == 1192);
static_assert(offsetof(PackageHeader, makerKey) == 1196);
static_assert(offsetof(PackageHeader, packageId) == 1217);
static_assert(offsetof(PackageHeader, reserved2) == 1238);

static_assert(sizeof(PackageEntry) == 276, "PackageEntry is 276 bytes");
static_assert(offsetof(PackageEntry, relativePath) == 0);
static_assert(offsetof(PackageEntry, packedSize) == 260);
static_assert(offsetof(PackageEntry, size) == 264);
static_assert(offsetof(PackageEntry, reserved) == 268);
static_assert(offsetof(PackageEntry, flags) == 272);

constexpr uint32_t kPackageHeaderSize = sizeof(PackageHeader);
constexpr uint32_t kEntrySize = sizeof(PackageEntry);
constexpr uint32_t kEntryCountSize = 4;
constexpr uint32_t kTrailerSize = 4;

// Both targets are little-endian (x86), so records are read and written as
// they lie in memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the package records are read as they lie in memory: little-endian only"
#endif

}  // namespace package
