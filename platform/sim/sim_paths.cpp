#include "platform/sim/sim_paths.h"

#include <cstring>

#include "text/path_text.h"

namespace sim {
namespace paths {
namespace {

using pathtext::EndsWithSeparator;
using pathtext::IsSeparator;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Applies the components of a path's text. As Win32 does, trailing dots and
// spaces of the last one are dropped ("a.txt." names a.txt); neither can be
// the second byte of a double-byte character.
void Apply(std::vector<std::string> components, Parsed* out) {
  if (components.empty()) return;
  std::string& last = components.back();
  if (last != "." && last != "..") {
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
  }
  for (const std::string& c : components) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!out->parts.empty()) out->parts.pop_back();
      continue;
    }
    out->parts.push_back(c);
  }
}

// The characters of a folded name, each as its byte string.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char* p = text.c_str(); *p != '\0';) {
    size_t n = pathtext::CharLength(p);
    out.emplace_back(p, n);
    p += n;
  }
  return out;
}

bool MatchFrom(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& name,
               size_t ni) {
  while (pi < pat.size()) {
    if (pat[pi] == "*") {
      while (pi < pat.size() && pat[pi] == "*") ++pi;
      if (pi == pat.size()) return true;
      for (size_t k = ni; k <= name.size(); ++k) {
        if (MatchFrom(pat, pi, name, k)) return true;
      }
      return false;
    }
    if (ni >= name.size()) return false;
    if (pat[pi] != "?" && pat[pi] != name[ni]) return false;
    ++pi;
    ++ni;
  }
  return ni == name.size();
}

}  // namespace

std::vector<std::string> Components(const char* text, bool slashSeparates) {
  std::vector<std::string> out(1);
  for (const char* p = text; *p != '\0';) {
    size_t n = pathtext::CharLength(p);
    if (n == 1 && (*p == '\\' || (slashSeparates && *p == '/'))) {
      out.emplace_back();
    } else {
      out.back().append(p, n);
    }
    p += n;
  }
  return out;
}

bool Parse(const char* path, const std::string& currentFolder, Parsed* out) {
  *out = Parsed();
  if (path == nullptr || path[0] == '\0') return false;
  auto base = [&](Parsed* b) {
    // The current folder must itself be absolute; never recurse further.
    return !currentFolder.empty() && Parse(currentFolder.c_str(), std::string(), b);
  };
  const char* rest = nullptr;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::vector<std::string> c = Components(path + 2, true);
    if (c.size() < 2 || c[0].empty() || c[1].empty()) return false;
    out->root = "\\\\" + c[0] + "\\" + c[1];
    c.erase(c.begin(), c.begin() + 2);
    Apply(c, out);
  } else if (IsDriveLetter(path[0]) && path[1] == ':') {
    out->root.assign(path, 2);
    rest = path + 2;
    if (!IsSeparator(*rest)) {
      // Drive-relative: against the current folder when it is on that drive.
      Parsed current;
      if (base(&current) && Fold(current.root) == Fold(out->root)) out->parts = current.parts;
    }
    Apply(Components(rest, true), out);
  } else if (IsSeparator(path[0])) {
    Parsed current;
    if (!base(&current)) return false;
    out->root = current.root;
    Apply(Components(path + 1, true), out);
  } else {
    if (!base(out)) return false;
    Apply(Components(path, true), out);
  }
  // "C:\Data\." and "C:\Data\.." name folders; the separator before the dots
  // is not a trailing one.
  out->trailingSeparator = EndsWithSeparator(path);
  return true;
}

std::string Format(const Parsed& path) {
  std::string text = path.root;
  bool drive = path.root.size() == 2 && path.root[1] == ':';
  if (path.parts.empty()) {
    if (drive || path.trailingSeparator) text += '\\';
    return text;
  }
  for (const std::string& part : path.parts) {
    text += '\\';
    text += part;
  }
  if (path.trailingSeparator) text += '\\';
  return text;
}

std::string RootKey(const Parsed& path) { return Fold(path.root); }

std::string Key(const Parsed& path, size_t count) {
  std::string key = RootKey(path);
  for (size_t i = 0; i < count && i < path.parts.size(); ++i) {
    key += '\\';
    key += Fold(path.parts[i]);
  }
  return key;
}

bool ValidNames(const Parsed& path, bool wildcardsInLast) {
  for (size_t i = 0; i < path.parts.size(); ++i) {
    const bool last = i + 1 == path.parts.size();
    for (const char* p = path.parts[i].c_str(); *p != '\0';) {
      size_t n = pathtext::CharLength(p);
      if (n == 1) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || std::strchr("<>:\"|", c) != nullptr) return false;
        if ((c == '*' || c == '?') && !(last && wildcardsInLast)) return false;
      }
      p += n;
    }
  }
  return true;
}

bool HasWildcards(const std::string& name) {
  return pathtext::FindChar(name.c_str(), '*') != nullptr ||
         pathtext::FindChar(name.c_str(), '?') != nullptr;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  std::vector<std::string> pat = Characters(Fold(pattern));
  std::vector<std::string> text = Characters(Fold(name));
  if (MatchFrom(pat, 0, text, 0)) return true;
  // "name.*" and "*.*" also match names without an extension.
  if (pat.size() >= 2 && pat[pat.size() - 2] == "." && pat.back() == "*" &&
      pathtext::FindChar(name.c_str(), '.') == nullptr) {
    text.push_back(".");
    return MatchFrom(pat, 0, text, 0);
  }
  return false;
}

}  // namespace paths
}  // namespace sim
