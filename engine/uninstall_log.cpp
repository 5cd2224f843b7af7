#include "engine/uninstall_log.h"

#include <unordered_set>

#include "text/path_text.h"

namespace uninstall_log {

namespace {
const char kFolderPrefix[] = "ADDDIR ";
const char kLineEnd[] = "\r\n";
}  // namespace

std::vector<std::string> SplitLines(const char* data, size_t size) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\r' || data[i] == '\n') {
      if (i > start) lines.emplace_back(data + start, i - start);
      start = i + 1;
    }
  }
  return lines;
}

bool LacksFinalLineEnd(const char* data, size_t size) {
  return size != 0 && data[size - 1] != '\r' && data[size - 1] != '\n';
}

std::string LineFor(const char* item) {
  if (pathtext::EndsWithBackslash(item)) return std::string(kFolderPrefix) + item;
  return item;
}

std::string TextToAppend(const std::vector<std::string>& existing, const CStringList& items,
                         bool endLastLineFirst) {
  std::unordered_set<std::string> present(existing.begin(), existing.end());
  std::string text;
  for (POSITION pos = items.GetHeadPosition(); pos != nullptr;) {
    std::string line = LineFor(items.GetNext(pos));
    if (present.count(line) != 0) continue;
    text += line;
    text += kLineEnd;
  }
  if (!text.empty() && endLastLineFirst) text.insert(0, kLineEnd);
  return text;
}

}  // namespace uninstall_log
