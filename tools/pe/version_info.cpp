#include "tools/pe/version_info.h"

#include <cstdio>

#include "tools/pe/bytes.h"

namespace pe {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr size_t kFixedSize = 52;
constexpr uint16_t kBinary = 0, kText = 1;

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string TranslationKey(uint16_t language, uint16_t codePage) {
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", language, codePage);
  return key;
}

// One block: its length, its value's length (words for a text, bytes
// otherwise), its type, its key, its value and its children, each part at
// a multiple of 4 bytes from the resource's start.
class BlockWriter {
 public:
  explicit BlockWriter(std::vector<uint8_t>& out) : out_(out) {}
  size_t Open(const std::string& key, uint16_t type, uint16_t valueLength) {
    PadTo(out_, 4);
    const size_t start = out_.size();
    AppendLe16(out_, 0);
    AppendLe16(out_, valueLength);
    AppendLe16(out_, type);
    for (char16_t c : Wide(key)) AppendLe16(out_, c);
    AppendLe16(out_, 0);
    PadTo(out_, 4);
    return start;
  }
  void Close(size_t start) { PutLe16(out_, start, static_cast<uint16_t>(out_.size() - start)); }

 private:
  std::vector<uint8_t>& out_;
};

struct Block {
  size_t start = 0, end = 0;  // the block's bytes
  uint16_t valueLength = 0, type = 0;
  std::u16string key;
  size_t value = 0;     // where the value starts
  size_t children = 0;  // where the children start
};

bool ReadBlock(const std::vector<uint8_t>& b, size_t at, size_t limit, Block* block) {
  if (at + 6 > limit) return false;
  block->start = at;
  block->end = at + Le16(b, at);
  block->valueLength = Le16(b, at + 2);
  block->type = Le16(b, at + 4);
  if (block->end > limit || block->end < at + 6) return false;
  size_t p = at + 6;
  block->key.clear();
  for (;; p += 2) {
    if (p + 2 > block->end) return false;
    const char16_t c = Le16(b, p);
    if (!c) break;
    block->key.push_back(c);
  }
  p = AlignUp(static_cast<uint32_t>(p + 2), 4);
  block->value = p;
  const size_t valueBytes = block->type == kText ? size_t{block->valueLength} * 2 : block->valueLength;
  if (p + valueBytes > block->end) return false;
  block->children = AlignUp(static_cast<uint32_t>(p + valueBytes), 4);
  return true;
}

// The children of `parent`, in order.
bool Children(const std::vector<uint8_t>& b, const Block& parent, std::vector<Block>* out) {
  out->clear();
  for (size_t at = parent.children; at < parent.end;) {
    Block child;
    if (!ReadBlock(b, at, parent.end, &child)) return false;
    out->push_back(child);
    at = AlignUp(static_cast<uint32_t>(child.end), 4);
  }
  return true;
}

}  // namespace

std::string FourPartVersion::Text() const {
  return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) +
         "." + std::to_string(part[3]);
}

bool ParseFourPartVersion(const std::string& text, FourPartVersion* version) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    const size_t begin = at;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 5)
      value = value * 10 + static_cast<uint32_t>(text[at++] - '0');
    if (at == begin || value > 0xFFFF) return false;
    version->part[i] = static_cast<uint16_t>(value);
  }
  return at == text.size();
}

const std::u16string* VersionInfo::Find(const std::string& key) const {
  for (const auto& [k, v] : strings)
    if (k == key) return &v;
  return nullptr;
}

std::vector<uint8_t> BuildVersionResource(const VersionInfo& info) {
  std::vector<uint8_t> out;
  BlockWriter w(out);
  const size_t root = w.Open("VS_VERSION_INFO", kBinary, kFixedSize);
  for (uint32_t v : {kFixedSignature, kFixedStructVersion, info.fileVersion.High(),
                     info.fileVersion.Low(), info.productVersion.High(), info.productVersion.Low(),
                     kFileFlagsMask, uint32_t{0}, info.fileOs, info.fileType, uint32_t{0},
                     uint32_t{0}, uint32_t{0}})
    AppendLe32(out, v);

  const size_t stringInfo = w.Open("StringFileInfo", kText, 0);
  const size_t table = w.Open(TranslationKey(info.language, info.codePage), kText, 0);
  for (const auto& [key, text] : info.strings) {
    const size_t s = w.Open(key, kText, static_cast<uint16_t>(text.size() + 1));
    for (char16_t c : text) AppendLe16(out, c);
    AppendLe16(out, 0);
    w.Close(s);
  }
  w.Close(table);
  w.Close(stringInfo);

  const size_t varInfo = w.Open("VarFileInfo", kText, 0);
  const size_t translation = w.Open("Translation", kBinary, 4);
  AppendLe16(out, info.language);
  AppendLe16(out, info.codePage);
  w.Close(translation);
  w.Close(varInfo);
  w.Close(root);
  return out;
}

bool ParseVersionResource(const std::vector<uint8_t>& b, VersionInfo* info, std::string* error) {
  *info = VersionInfo{};
  auto fail = [error](const char* what) {
    *error = what;
    return false;
  };
  Block root;
  if (!ReadBlock(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO")
    return fail("no VS_VERSION_INFO block");
  if (root.valueLength != kFixedSize || Le32(b, root.value) != kFixedSignature)
    return fail("no fixed file information");
  const size_t f = root.value;
  info->fileVersion = {{static_cast<uint16_t>(Le32(b, f + 8) >> 16), static_cast<uint16_t>(Le32(b, f + 8)),
                        static_cast<uint16_t>(Le32(b, f + 12) >> 16), static_cast<uint16_t>(Le32(b, f + 12))}};
  info->productVersion = {{static_cast<uint16_t>(Le32(b, f + 16) >> 16), static_cast<uint16_t>(Le32(b, f + 16)),
                           static_cast<uint16_t>(Le32(b, f + 20) >> 16), static_cast<uint16_t>(Le32(b, f + 20))}};
  info->fileOs = Le32(b, f + 32);
  info->fileType = Le32(b, f + 36);
  std::vector<Block> top, tables, strings, vars;
  if (!Children(b, root, &top)) return fail("a damaged block under VS_VERSION_INFO");
  std::u16string tableKey;
  bool translated = false;
  for (const Block& t : top) {
    if (t.key == u"StringFileInfo") {
      if (!Children(b, t, &tables) || tables.size() != 1) return fail("not one string table");
      tableKey = tables[0].key;
      if (!Children(b, tables[0], &strings)) return fail("a damaged string");
      for (const Block& s : strings) {
        if (s.type != kText || s.valueLength == 0) return fail("a string without a text");
        std::u16string text;
        for (size_t i = 0; i + 1 < s.valueLength; ++i) text.push_back(Le16(b, s.value + 2 * i));
        info->strings.emplace_back(std::string(s.key.begin(), s.key.end()), text);
      }
    } else if (t.key == u"VarFileInfo") {
      if (!Children(b, t, &vars) || vars.size() != 1 || vars[0].key != u"Translation" ||
          vars[0].valueLength != 4)
        return fail("no translation");
      info->language = Le16(b, vars[0].value);
      info->codePage = Le16(b, vars[0].value + 2);
      translated = true;
    }
  }
  if (!translated) return fail("no translation");
  if (tableKey != Wide(TranslationKey(info->language, info->codePage)))
    return fail("the string table is not the one the translation names");
  return true;
}

}  // namespace pe
