// A small PE32 image shaped like the installer stub, for the tests of the
// packager's resource rewriting: a code section, then the resource section
// last (dialog 102, string block 9, icon group 128 with a 32x32 and a
// 16x16 image, the manifest), a header checksum set, nothing after it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/pe/resource_tree.h"

namespace test_support {

pe::ResourceTree StubLikeResources();

// The image with `resources` as its resource section and `codeBytes` of code.
std::vector<uint8_t> MakeStubWithResources(
    const pe::ResourceTree& resources = StubLikeResources(), size_t codeBytes = 0x400);

// An icon file of the given images, each (width, bits per pixel, PNG or not).
struct IconSpec {
  uint32_t size;
  uint16_t bits;
  bool png = false;
  // A 32-bit bitmap whose left half is transparent by its alpha channel
  // alone: its AND mask is empty.
  bool alphaOnly = false;
};
std::vector<uint8_t> MakeIconFile(const std::vector<IconSpec>& images);

// A crafted resource section for `rva` that fans out: one type whose
// `names` entries lead to name directories of `languages` leaves each, all
// leaves naming one data entry of `dataBytes`. With `oneNameDirectory` every
// name entry points to the same directory (names x languages leaves from
// a few kilobytes); without, each has its own and only the data is shared.
std::vector<uint8_t> MakeFanOutResourceSection(uint32_t rva, uint32_t names, uint32_t languages,
                                               uint32_t dataBytes, bool oneNameDirectory);

}  // namespace test_support
