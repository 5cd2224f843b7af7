#include "tools/pe/resource_tree.h"

#include <set>

#include "tools/pe/bytes.h"

namespace pe {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirectorySize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
// A sound section holds each block once, so its blocks add up to less than
// the section; a crafted one whose leaves all name one data entry would
// copy it once per leaf. What the reader copies is bounded by this multiple
// of the section's size.
constexpr size_t kDataBudgetPerSectionByte = 4;

class SectionReader {
 public:
  SectionReader(const std::vector<uint8_t>& s, uint32_t rva, std::string* error)
      : s_(s), rva_(rva), error_(error), budget_(s.size() * kDataBudgetPerSectionByte) {}

  // Reads the directory at `offset` of the given level (0 type, 1 name,
  // 2 language) into `tree`, under the names already taken.
  bool Directory(size_t offset, int level, ResourceName type, ResourceName name,
                 ResourceTree* tree) {
    if (!Has(offset, kDirectorySize)) return Fail("a directory lies outside the section");
    // Entries that all point to one subdirectory would read it again for
    // each of them (a fan-out of entries times entries).
    if (!entered_.insert(offset).second)
      return Fail("a directory is named by more than one entry (the section fans out)");
    const size_t count = size_t{Le16(s_, offset + 12)} + Le16(s_, offset + 14);
    if (!Has(offset + kDirectorySize, count * kEntrySize))
      return Fail("a directory's entries run past the section");
    for (size_t i = 0; i < count; ++i) {
      const size_t entry = offset + kDirectorySize + i * kEntrySize;
      const uint32_t nameField = Le32(s_, entry);
      const uint32_t target = Le32(s_, entry + 4);
      ResourceName here;
      if (nameField & kHighBit) {
        if (!String(nameField & ~kHighBit, &here.text)) return false;
        if (here.text.empty()) return Fail("a resource has an empty name");
      } else {
        if (nameField > 0xFFFF) return Fail("a resource number exceeds 16 bits");
        here.id = static_cast<uint16_t>(nameField);
      }
      const bool subdirectory = (target & kHighBit) != 0;
      if (subdirectory != (level < 2))
        return Fail("the directories are not three levels deep (type, name, language)");
      if (level == 0) {
        if (!Directory(target & ~kHighBit, 1, here, {}, tree)) return false;
      } else if (level == 1) {
        if (!Directory(target & ~kHighBit, 2, type, here, tree)) return false;
      } else {
        if (!here.IsId()) return Fail("a resource language is a name");
        ResourceData data;
        if (!Data(target, &data)) return false;
        (*tree)[type][name][here.id] = std::move(data);
      }
    }
    return true;
  }

 private:
  bool Has(size_t offset, size_t size) const {
    return offset <= s_.size() && size <= s_.size() - offset;
  }
  bool Fail(const char* what) {
    *error_ = what;
    return false;
  }
  bool String(size_t offset, std::u16string* text) {
    if (!Has(offset, 2)) return Fail("a resource name lies outside the section");
    const size_t length = Le16(s_, offset);
    if (!Has(offset + 2, length * 2)) return Fail("a resource name runs past the section");
    for (size_t i = 0; i < length; ++i) text->push_back(Le16(s_, offset + 2 + 2 * i));
    return true;
  }
  bool Data(size_t offset, ResourceData* data) {
    if (!Has(offset, kDataEntrySize)) return Fail("a data entry lies outside the section");
    const uint32_t rva = Le32(s_, offset);
    const uint32_t size = Le32(s_, offset + 4);
    data->codePage = Le32(s_, offset + 8);
    if (rva < rva_ || !Has(rva - rva_, size)) return Fail("a resource's data lies outside the section");
    if (size > budget_)
      return Fail("the resources' data add up to more than the section holds (the section fans out)");
    budget_ -= size;
    data->bytes.assign(s_.begin() + (rva - rva_), s_.begin() + (rva - rva_ + size));
    return true;
  }

  const std::vector<uint8_t>& s_;
  uint32_t rva_;
  std::string* error_;
  std::set<size_t> entered_;  // offsets of the directories read so far
  size_t budget_;             // bytes of data still to be copied at most
};

// One directory as written: its entries' name fields and where each points
// (an offset, the high bit set for a subdirectory); the named entries first.
struct PlannedDirectory {
  std::vector<uint32_t> names;
  std::vector<uint32_t> targets;
  uint16_t named = 0;
  void Add(uint32_t nameField, uint32_t target) {
    names.push_back(nameField);
    targets.push_back(target);
    if (nameField & kHighBit) ++named;
  }
};

}  // namespace

bool ParseResourceSection(const std::vector<uint8_t>& section, uint32_t sectionRva,
                          ResourceTree* tree, std::string* error) {
  tree->clear();
  SectionReader reader(section, sectionRva, error);
  return reader.Directory(0, 0, {}, {}, tree);
}

std::vector<uint8_t> BuildResourceSection(const ResourceTree& tree, uint32_t sectionRva) {
  // The directories breadth first: the root, every type's, every name's.
  size_t directories = kDirectorySize + tree.size() * kEntrySize;
  size_t dataCount = 0;
  for (const auto& [type, names] : tree) {
    directories += kDirectorySize + names.size() * kEntrySize;
    for (const auto& [name, languages] : names) {
      directories += kDirectorySize + languages.size() * kEntrySize;
      dataCount += languages.size();
    }
  }
  // Then the names' strings, the data entries and the data.
  std::map<std::u16string, uint32_t> strings;
  size_t stringBytes = 0;
  auto addString = [&](const ResourceName& n) {
    if (n.IsId() || strings.count(n.text)) return;
    strings[n.text] = 0;
    stringBytes += 2 + 2 * n.text.size();
  };
  for (const auto& [type, names] : tree) {
    addString(type);
    for (const auto& [name, languages] : names) addString(name);
  }
  uint32_t at = static_cast<uint32_t>(directories);
  for (auto& [text, offset] : strings) {
    offset = at;
    at += static_cast<uint32_t>(2 + 2 * text.size());
  }
  const uint32_t dataEntries = AlignUp(static_cast<uint32_t>(directories + stringBytes), 4);
  const uint32_t dataStart = AlignUp(dataEntries + static_cast<uint32_t>(dataCount * kDataEntrySize), 8);

  std::vector<uint8_t> out;
  auto nameField = [&](const ResourceName& n) {
    return n.IsId() ? uint32_t{n.id} : (strings.at(n.text) | kHighBit);
  };
  auto writeDirectory = [&](const PlannedDirectory& d) {
    for (int i = 0; i < 12; ++i) out.push_back(0);  // characteristics, time stamp, version
    AppendLe16(out, d.named);
    AppendLe16(out, static_cast<uint16_t>(d.names.size() - d.named));
    for (size_t i = 0; i < d.names.size(); ++i) {
      AppendLe32(out, d.names[i]);
      AppendLe32(out, d.targets[i]);
    }
  };

  // The subdirectories' offsets, in the order they are written; the
  // language directories point at the data entries, in order.
  uint32_t next = static_cast<uint32_t>(kDirectorySize + tree.size() * kEntrySize);
  PlannedDirectory root;
  for (const auto& [type, names] : tree) {
    root.Add(nameField(type), next | kHighBit);
    next += static_cast<uint32_t>(kDirectorySize + names.size() * kEntrySize);
  }
  writeDirectory(root);
  for (const auto& [type, names] : tree) {
    PlannedDirectory d;
    for (const auto& [name, languages] : names) {
      d.Add(nameField(name), next | kHighBit);
      next += static_cast<uint32_t>(kDirectorySize + languages.size() * kEntrySize);
    }
    writeDirectory(d);
  }
  uint32_t entry = dataEntries;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names) {
      PlannedDirectory d;
      for (const auto& language : languages) {
        d.Add(language.first, entry);
        entry += kDataEntrySize;
      }
      writeDirectory(d);
    }
  for (const auto& [text, offset] : strings) {
    static_cast<void>(offset);
    AppendLe16(out, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) AppendLe16(out, c);
  }
  PadTo(out, 4);
  uint32_t data = dataStart;
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, block] : languages) {
        AppendLe32(out, sectionRva + data);
        AppendLe32(out, static_cast<uint32_t>(block.bytes.size()));
        AppendLe32(out, block.codePage);
        AppendLe32(out, 0);
        data = AlignUp(data + static_cast<uint32_t>(block.bytes.size()), 8);
      }
  PadTo(out, 8);
  for (const auto& [type, names] : tree)
    for (const auto& [name, languages] : names)
      for (const auto& [language, block] : languages) {
        out.insert(out.end(), block.bytes.begin(), block.bytes.end());
        PadTo(out, 8);
      }
  return out;
}

const ResourceData* FindResource(const ResourceTree& tree, const ResourceName& type,
                                 const ResourceName& name, uint16_t language) {
  const auto t = tree.find(type);
  if (t == tree.end()) return nullptr;
  const auto n = t->second.find(name);
  if (n == t->second.end()) return nullptr;
  const auto l = n->second.find(language);
  return l == n->second.end() ? nullptr : &l->second;
}

}  // namespace pe
