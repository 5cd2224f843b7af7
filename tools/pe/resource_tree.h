// The resources of a PE image as a tree (type, name, language) of data
// blocks, read from and written as the bytes of a resource section. The
// writer's output depends on the tree alone: the same tree gives the same
// bytes (no time stamp, a fixed order).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pe {

// A resource type or name: a number, or a UTF-16 string.
struct ResourceName {
  uint16_t id = 0;
  std::u16string text;  // empty: the number

  static ResourceName Id(uint16_t id) { return ResourceName{id, {}}; }
  bool IsId() const { return text.empty(); }
  // Strings before numbers, each in ascending order, as a directory lists them.
  bool operator<(const ResourceName& o) const {
    if (IsId() != o.IsId()) return !IsId();
    return IsId() ? id < o.id : text < o.text;
  }
  bool operator==(const ResourceName& o) const { return id == o.id && text == o.text; }
};

struct ResourceData {
  std::vector<uint8_t> bytes;
  uint32_t codePage = 0;  // the data entry's code page field, kept as read
  bool operator==(const ResourceData& o) const {
    return bytes == o.bytes && codePage == o.codePage;
  }
};

using LanguageMap = std::map<uint16_t, ResourceData>;
using NameMap = std::map<ResourceName, LanguageMap>;
using ResourceTree = std::map<ResourceName, NameMap>;

// Resource types this tool writes or checks.
constexpr uint16_t kTypeIcon = 3;
constexpr uint16_t kTypeDialog = 5;
constexpr uint16_t kTypeString = 6;
constexpr uint16_t kTypeGroupIcon = 14;
constexpr uint16_t kTypeVersion = 16;
constexpr uint16_t kTypeManifest = 24;

// Reads the section's bytes (`section` at `sectionRva` in the image); the
// data entries' addresses must lie inside it. False with `error` on any
// entry or directory that does not.
bool ParseResourceSection(const std::vector<uint8_t>& section, uint32_t sectionRva,
                          ResourceTree* tree, std::string* error);

// The section's bytes for `tree` placed at `sectionRva`: the directories,
// the names, the data entries, then each block at a multiple of 8.
std::vector<uint8_t> BuildResourceSection(const ResourceTree& tree, uint32_t sectionRva);

// The block of (type, name, language), or null.
const ResourceData* FindResource(const ResourceTree& tree, const ResourceName& type,
                                 const ResourceName& name, uint16_t language);

}  // namespace pe
