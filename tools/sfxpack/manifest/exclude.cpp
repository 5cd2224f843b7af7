/*
 * Decides which relative paths a folder listing leaves out. The ExcludeList constructor turns each
 * pattern into a glob and two flags once; its Match then hands GlobMatch either the whole path or
 * the last name, and the first hit in list order wins.
 */
#include "tools/sfxpack/manifest/exclude.h"

namespace sfxpack {

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The length of the UTF-8 character at `s[i]` (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

bool Match(const std::string& g, size_t gi, const std::string& t, size_t ti) {
  while (gi < g.size()) {
    if (g[gi] == '*') {
      const bool any = gi + 1 < g.size() && g[gi + 1] == '*';
      size_t next = gi + (any ? 2 : 1);
      // "**/" also matches no folder at all.
      if (any && next < g.size() && g[next] == '/' && Match(g, next + 1, t, ti)) return true;
      // k starts at ti, so a star can match nothing. A single star may stop in front of a '/' but
      // not pass it; "*.swp" fits "a.swp" at k = 1.
      for (size_t k = ti;; ++k) {
        if (Match(g, next, t, k)) return true;
        if (k >= t.size() || (!any && t[k] == '/')) return false;
      }
    }
    if (ti >= t.size()) return false;
    if (g[gi] == '?') {
      if (t[ti] == '/') return false;
      ++gi;
      ti += CharLength(t, ti);
      continue;
    }
    if (Fold(g[gi]) != Fold(t[ti])) return false;
    ++gi;
    ++ti;
  }
  return ti == t.size();
}

}  // namespace

const std::vector<std::string>& DefaultExcludes() {
  static const std::vector<std::string> kDefaults = {
      ".git/", ".svn/", ".hg/", ".bzr/", "CVS/",  "Thumbs.db", "desktop.ini",
      ".DS_Store", "*~", "*.swp", "#*#", ".#*",
  };
  return kDefaults;
}

bool GlobMatch(const std::string& glob, const std::string& text) {
  return Match(glob, 0, text, 0);
}

ExcludeList::ExcludeList(std::vector<std::string> patterns) {
  for (std::string& text : patterns) {
    Pattern p;
    p.text = text;
    std::string g = text;
    for (char& c : g)
      if (c == '\\') c = '/';
    p.foldersOnly = !g.empty() && g.back() == '/';
    while (!g.empty() && g.back() == '/') g.pop_back();
    // Tested after the trailing '/' is gone but before the leading one goes: "CVS/" still matches
    // by name at any depth, while "/build" is tied to the top folder.
    p.anchored = g.find('/') != std::string::npos;
    while (!g.empty() && g.front() == '/') g.erase(0, 1);
    p.glob = g;
    // A pattern of slashes alone leaves nothing to match and is dropped.
    if (!g.empty()) patterns_.push_back(std::move(p));
  }
}

// The result points into patterns_, so it lasts no longer than this list.
const std::string* ExcludeList::Match(const std::string& relative, bool folder) const {
  const size_t slash = relative.rfind('/');
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  for (const Pattern& p : patterns_) {
    if (p.foldersOnly && !folder) continue;
    if (GlobMatch(p.glob, p.anchored ? relative : name)) return &p.text;
  }
  return nullptr;
}

}  // namespace sfxpack
