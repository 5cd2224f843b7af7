// Builds installer files for the start-up tests: a stub, the package header,
// the entry count, the entry table, the data blocks and the trailer, with
// knobs to damage each part.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/records.h"

namespace start_test {

struct FixtureEntry {
  std::string relativePath;
  std::string block;  // the data block as stored
  uint32_t size = 0;  // the size field
  uint32_t flags = 0;
  uint32_t reserved = 0;
};

struct FixturePackage {
  size_t stubSize = 512;
  std::string title = "Title";
  std::string description = "Description";
  std::string hostProductKey;
  std::string makerKey;
  std::string packageId;
  uint8_t reservedFill = 0;  // written into both reserved header fields
  std::vector<FixtureEntry> entries;

  // Faults: the entry count written instead of the real one, and the
  // trailer written instead of the real package offset.
  bool overrideCount = false;
  uint32_t count = 0;
  bool overrideOffset = false;
  uint32_t offset = 0;
};

inline void PutText(char* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size() < width ? text.size() : width - 1);
}

inline std::string HeaderBytes(const FixturePackage& p) {
  package::PackageHeader h;
  std::memset(&h, 0, sizeof h);
  PutText(h.title, sizeof h.title, p.title);
  PutText(h.description, sizeof h.description, p.description);
  PutText(h.hostProductKey, sizeof h.hostProductKey, p.hostProductKey);
  PutText(h.makerKey, sizeof h.makerKey, p.makerKey);
  PutText(h.packageId, sizeof h.packageId, p.packageId);
  std::memset(h.reserved1, p.reservedFill, sizeof h.reserved1);
  std::memset(h.reserved2, p.reservedFill, sizeof h.reserved2);
  return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

inline std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The stub alone: a recognisable program image of `size` bytes.
inline std::string StubBytes(size_t size) {
  std::string stub(size, '\0');
  if (size >= 2) stub[0] = 'M', stub[1] = 'Z';
  return stub;
}

inline std::string Build(const FixturePackage& p) {
  std::string file = StubBytes(p.stubSize);
  file += HeaderBytes(p);
  file += U32(p.overrideCount ? p.count : static_cast<uint32_t>(p.entries.size()));
  for (const FixtureEntry& e : p.entries) {
    package::PackageEntry r;
    std::memset(&r, 0, sizeof r);
    PutText(r.relativePath, sizeof r.relativePath, e.relativePath);
    r.packedSize = static_cast<uint32_t>(e.block.size());
    r.size = e.size;
    r.reserved = e.reserved;
    r.flags = e.flags;
    file.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  for (const FixtureEntry& e : p.entries) file += e.block;
  file += U32(p.overrideOffset ? p.offset : static_cast<uint32_t>(p.stubSize));
  return file;
}

// One stored entry with the given contents.
inline FixtureEntry StoredEntry(const std::string& path, const std::string& data) {
  FixtureEntry e;
  e.relativePath = path;
  e.block = data;
  e.size = static_cast<uint32_t>(data.size());
  return e;
}

}  // namespace start_test
