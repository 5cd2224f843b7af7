#include "engine/uninstall_log.h"

#include <cstdint>
#include <memory>

#include "text/path_text.h"

namespace uninstall_log {

namespace {
const char kFolderPrefix[] = "ADDDIR ";
const char kLineEnd[] = "\r\n";

// The log's lines to look a line up in: an open-addressing hash table of
// their indexes, at most half full (small code, no library hash table).
class LineSet {
 public:
  explicit LineSet(const std::vector<CString>& lines) : lines_(lines) {
    while (mask_ + 1 < 2 * lines.size()) mask_ = mask_ * 2 + 1;
    slots_.reset(new uint32_t[mask_ + 1]());
    for (size_t i = 0; i < lines.size(); ++i) {
      size_t at = Hash(lines[i]) & mask_;
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = static_cast<uint32_t>(i + 1);
    }
  }
  bool Contains(const CString& line) const {
    for (size_t at = Hash(line) & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
      if (lines_[slots_[at] - 1] == line) return true;
    }
    return false;
  }

 private:
  // FNV-1a over the line's bytes.
  static size_t Hash(const CString& line) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < line.GetLength(); ++i) h = (h ^ line.GetAt(i)) * 16777619u;
    return h;
  }
  const std::vector<CString>& lines_;
  size_t mask_ = 15;
  std::unique_ptr<uint32_t[]> slots_;
};
}  // namespace

std::vector<CString> SplitLines(const char* data, size_t size) {
  std::vector<CString> lines;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\r' || data[i] == '\n') {
      if (i > start) lines.emplace_back(data + start, static_cast<int>(i - start));
      start = i + 1;
    }
  }
  return lines;
}

bool LacksFinalLineEnd(const char* data, size_t size) {
  return size != 0 && data[size - 1] != '\r' && data[size - 1] != '\n';
}

CString LineFor(const char* item) {
  CString line;
  if (pathtext::EndsWithBackslash(item)) line = kFolderPrefix;
  line += item;
  return line;
}

CString TextToAppend(const std::vector<CString>& existing, const CStringList& items,
                     bool endLastLineFirst) {
  LineSet present(existing);
  // The line end that the log's last line lacks goes first, and stays only
  // when a line follows it.
  CString text;
  if (endLastLineFirst) text = kLineEnd;
  const int start = text.GetLength();
  for (POSITION pos = items.GetHeadPosition(); pos != nullptr;) {
    CString line = LineFor(items.GetNext(pos));
    if (present.Contains(line)) continue;
    text += line;
    text += kLineEnd;
  }
  if (text.GetLength() == start) text.Empty();
  return text;
}

}  // namespace uninstall_log
