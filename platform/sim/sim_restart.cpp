// Deletion at the next restart: MoveFileExA's delayed form, the Windows
// folder, short names, and the restart that carries out what was scheduled.
#include "platform/sim/simulated_windows.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_machine_state.h"
#include "text/path_text.h"

namespace sim {

using namespace platform;

namespace {

constexpr uint32_t kRegMultiSz = 7;
constexpr char kNtPathPrefix[] = "\\??\\";

// True when a name is an 8.3 name as it stands: 1 to 8 bytes, then
// optionally a dot and 1 to 3 bytes; no blank, no second dot, none of + , ; = [ ].
bool IsShortName(const std::string& name) {
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); i += pathtext::CharLength(name.c_str() + i)) {
    if (pathtext::CharLength(name.c_str() + i) != 1) continue;
    const char c = name[i];
    if (c == '.') {
      if (dot != std::string::npos) return false;
      dot = i;
    } else if (c == ' ' || std::strchr("+,;=[]", c) != nullptr) {
      return false;
    }
  }
  const size_t base = dot == std::string::npos ? name.size() : dot;
  const size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
  return base >= 1 && base <= 8 && ext <= 3 && (dot == std::string::npos || ext >= 1);
}

// Up to `bytes` bytes of `text`'s characters other than blanks, dots and
// + , ; = [ ], upper-cased, never cutting a double-byte character.
std::string ShortPart(const std::string& text, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = pathtext::CharLength(text.c_str() + i);
    const char c = text[i];
    if (n == 1 && (c == ' ' || c == '.' || std::strchr("+,;=[]", c) != nullptr)) {
      ++i;
      continue;
    }
    if (out.size() + n > bytes) break;
    out += text.substr(i, n);
    i += n;
  }
  return paths::Fold(out);
}

// The stem and extension a generated short name is made of ("PROGRA", "TXT").
std::pair<std::string, std::string> ShortStem(const std::string& name) {
  size_t dot = std::string::npos;
  for (size_t i = 0; i < name.size(); i += pathtext::CharLength(name.c_str() + i)) {
    if (name[i] == '.' && pathtext::CharLength(name.c_str() + i) == 1) dot = i;
  }
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return {ShortPart(base, 6), ShortPart(ext, 3)};
}

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

std::vector<std::string> SplitLines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The index of the line "[section]" (without case), or -1.
int SectionLine(const std::vector<std::string>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (paths::Fold(Trim(lines[i])) == "[" + paths::Fold(section) + "]") return static_cast<int>(i);
  }
  return -1;
}

// One past the last line of the section that starts after `header`.
size_t SectionEnd(const std::vector<std::string>& lines, size_t header) {
  size_t end = header + 1;
  while (end < lines.size() && Trim(lines[end]).compare(0, 1, "[") != 0) ++end;
  return end;
}

// The section's "key=value" lines, blank lines and comments left out.
std::vector<std::string> SectionEntries(const Bytes& text, const std::string& section) {
  std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> out;
  int header = SectionLine(lines, section);
  if (header < 0) return out;
  for (size_t i = header + 1; i < SectionEnd(lines, header); ++i) {
    std::string line = Trim(lines[i]);
    if (!line.empty() && line[0] != ';') out.push_back(line);
  }
  return out;
}

// The key and value of a "key=value" line, each trimmed.
std::pair<std::string, std::string> KeyAndValue(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {Trim(line), std::string()};
  return {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

}  // namespace

std::string SimulatedWindows::Impl::ShortNameOf(const std::string& key) const {
  const Node* node = Find(key);
  if (node == nullptr) return std::string();
  if (IsShortName(node->name)) return paths::Fold(node->name);
  const auto stem = ShortStem(node->name);
  // Count the names alike before this one, in the order of their keys.
  int ordinal = 1;
  for (const Node* sibling : Children(node->parent)) {
    const std::string siblingKey = sibling->parent + "\\" + paths::Fold(sibling->name);
    if (siblingKey < key && !IsShortName(sibling->name) && ShortStem(sibling->name) == stem) {
      ++ordinal;
    }
  }
  std::string name = stem.first + "~" + std::to_string(ordinal);
  if (!stem.second.empty()) name += "." + stem.second;
  return name;
}

std::string SimulatedWindows::Impl::KeyOfShortPath(const std::string& path,
                                                   const std::string& current) const {
  paths::Parsed parsed;
  if (!paths::Parse(path.c_str(), current, &parsed)) return std::string();
  std::string key = paths::RootKey(parsed);
  if (!volumes.count(key)) return std::string();
  for (const std::string& part : parsed.parts) {
    std::string next;
    for (const Node* child : Children(key)) {
      const std::string childKey = child->parent + "\\" + paths::Fold(child->name);
      if (ShortNameOf(childKey) == paths::Fold(part)) next = childKey;
    }
    if (next.empty()) return std::string();
    key = next;
  }
  return key;
}

bool SimulatedWindows::CallMoveFileEx(ProcAddress proc, const char* from, const char* to,
                                      uint32_t flags) {
  if (proc != kMoveFileExProc || from == nullptr) return false;
  // Windows 9x: a stub that fails (ERROR_CALL_NOT_IMPLEMENTED).
  if (version_.platformId != kPlatformNt) return false;
  // Only the delayed form is modelled.
  if (!(flags & kMoveFileDelayUntilReboot)) return false;
  // The value can be written by administrators only.
  if (refuseDelayedMoves_ || !HasRegKey(kSessionManagerKey)) return false;
  Impl::Where src;
  if (!impl_->ResolveCall(from, currentFolder_, &src) || impl_->Named(src) == nullptr) {
    return false;
  }
  std::string target;
  if (to != nullptr) {
    Impl::Where dst;
    if (!impl_->ResolveCall(to, currentFolder_, &dst)) return false;
    target = kNtPathPrefix + paths::Format(dst.parsed);
  }
  Bytes data;
  if (HasRegValue(kSessionManagerKey, kPendingRenames)) {
    data = GetRegValue(kSessionManagerKey, kPendingRenames).data;
    // Drop the list's closing NUL; the new pair goes before it.
    if (data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0') {
      data.pop_back();
    }
  }
  data += kNtPathPrefix + paths::Format(src.parsed);
  data += '\0';
  data += target;
  data += '\0';
  data += '\0';
  SetRegValue(kSessionManagerKey, kPendingRenames, RegValue{kRegMultiSz, data});
  return true;
}

uint32_t SimulatedWindows::GetWindowsDirectoryA(char* buffer, uint32_t capacity) {
  const uint32_t length = static_cast<uint32_t>(windowsFolder_.size());
  if (buffer == nullptr || capacity <= length) return length + 1;
  std::memcpy(buffer, windowsFolder_.c_str(), length + 1);
  return length;
}

bool SimulatedWindows::FlushPrivateProfile(const char* file) {
  profileFlushes.push_back(file != nullptr ? file : "");
  return false;
}

uint32_t SimulatedWindows::GetShortPathNameA(const char* path, char* buffer, uint32_t capacity) {
  Impl::Where w;
  if (path == nullptr || !impl_->ResolveCall(path, currentFolder_, &w) || !w.volumeExists) return 0;
  if (!w.IsRoot() && impl_->Named(w) == nullptr) return 0;  // it must exist
  paths::Parsed root = w.parsed;
  root.parts.clear();
  root.trailingSeparator = true;
  std::string out = paths::Format(root);
  for (size_t i = 1; i <= w.parsed.parts.size(); ++i) {
    out += impl_->ShortNameOf(impl_->At(w.parsed, i).key);
    if (i < w.parsed.parts.size() || w.parsed.trailingSeparator) out += '\\';
  }
  const uint32_t length = static_cast<uint32_t>(out.size());
  if (buffer == nullptr || capacity <= length) return length + 1;
  std::memcpy(buffer, out.c_str(), length + 1);
  return length;
}

std::vector<std::string> SimulatedWindows::ScheduledDeletions() const {
  std::vector<std::string> out;
  if (HasRegValue(kSessionManagerKey, kPendingRenames)) {
    const Bytes data = GetRegValue(kSessionManagerKey, kPendingRenames).data;
    std::vector<std::string> strings;
    for (size_t at = 0; at < data.size();) {
      size_t end = data.find('\0', at);
      if (end == std::string::npos) end = data.size();
      strings.push_back(data.substr(at, end - at));
      at = end + 1;
    }
    for (size_t i = 0; i + 1 < strings.size() && !strings[i].empty(); i += 2) {
      if (!strings[i + 1].empty()) continue;  // a rename, not a deletion
      std::string from = strings[i];
      if (from.compare(0, 4, kNtPathPrefix) == 0) from = from.substr(4);
      out.push_back(from);
    }
  }
  const std::string ini = windowsFolder_ + "\\WININIT.INI";
  if (Exists(ini)) {
    for (const std::string& line : SectionEntries(FileData(ini), "rename")) {
      const auto kv = KeyAndValue(line);
      if (paths::Fold(kv.first) == "NUL") out.push_back(kv.second);
    }
  }
  return out;
}

void SimulatedWindows::Restart() {
  impl_->held.clear();
  auto removeNode = [&](const std::string& key) {
    const Impl::Node* n = impl_->Find(key);
    if (n == nullptr || (n->folder && !impl_->Children(key).empty())) return;
    impl_->volumes[n->volume].freeBytes += n->data.size();
    impl_->nodes.erase(key);
  };
  // Windows NT: the pending deletions, by their full paths.
  std::string sessionKey;
  Impl::RegKeyName(kSessionManagerKey, &sessionKey);
  if (HasRegValue(kSessionManagerKey, kPendingRenames)) {
    const Bytes data = GetRegValue(kSessionManagerKey, kPendingRenames).data;
    const std::vector<std::string> names = [&] {
      std::vector<std::string> v;
      for (size_t at = 0; at < data.size();) {
        size_t end = data.find('\0', at);
        if (end == std::string::npos) end = data.size();
        v.push_back(data.substr(at, end - at));
        at = end + 1;
      }
      return v;
    }();
    for (size_t i = 0; i + 1 < names.size() && !names[i].empty(); i += 2) {
      if (!names[i + 1].empty() || names[i].compare(0, 4, kNtPathPrefix) != 0) continue;
      Impl::Where w;
      if (impl_->Resolve(names[i].c_str() + 4, currentFolder_, &w)) removeNode(w.key);
    }
    impl_->regKeys[sessionKey].erase(paths::Fold(kPendingRenames));
  }
  // Windows 9x: WININIT.INI, short paths only; then it becomes WININIT.BAK.
  const std::string ini = windowsFolder_ + "\\WININIT.INI";
  if (Exists(ini) && !IsFolder(ini)) {
    for (const std::string& line : SectionEntries(FileData(ini), "rename")) {
      const auto kv = KeyAndValue(line);
      if (paths::Fold(kv.first) != "NUL") continue;
      const std::string key = impl_->KeyOfShortPath(kv.second, currentFolder_);
      const Impl::Node* n = key.empty() ? nullptr : impl_->Find(key);
      if (n != nullptr && !n->folder) removeNode(key);
    }
    const std::string bak = windowsFolder_ + "\\WININIT.BAK";
    const Bytes text = FileData(ini);
    const uint32_t attributes = Attributes(ini);
    Impl::Where w;
    if (impl_->Resolve(bak.c_str(), currentFolder_, &w)) removeNode(w.key);
    if (impl_->Resolve(ini.c_str(), currentFolder_, &w)) removeNode(w.key);
    AddFile(bak, text, attributes == kAttrNormal ? 0 : attributes);
  }
}

}  // namespace sim
