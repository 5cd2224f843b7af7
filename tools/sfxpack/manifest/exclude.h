// Exclude patterns for a payload folder: the files and folders a listing of
// the folder leaves out. A pattern is a glob over '/'-separated relative
// paths, compared without regard to the case of ASCII letters:
//   *   any run of characters within one name     ?  any one character
//   **  any run of characters, '/' included
// A pattern that ends with '/' matches folders only. A pattern with a '/'
// elsewhere is matched against the whole path below the payload folder; one
// without is matched against each name at any depth. '\' counts as '/'.
#pragma once

#include <string>
#include <vector>

namespace sfxpack {

// Left out unless the manifest turns the defaults off: version-control
// folders, the files Windows and macOS leave in folders, editor backups.
const std::vector<std::string>& DefaultExcludes();

class ExcludeList {
 public:
  explicit ExcludeList(std::vector<std::string> patterns);
  // The first pattern that matches `relative` ('/'-separated, UTF-8), or
  // nullptr.
  const std::string* Match(const std::string& relative, bool folder) const;

 private:
  struct Pattern {
    std::string text;  // as written
    std::string glob;  // '\' as '/', the trailing '/' and a leading '/' taken off
    bool foldersOnly;
    bool anchored;  // matched against the whole path
  };
  std::vector<Pattern> patterns_;
};

// True when `glob` matches all of `text` by the rules above (no case
// folding of the pattern's own '\', which ExcludeList turns into '/').
bool GlobMatch(const std::string& glob, const std::string& text);

}  // namespace sfxpack
