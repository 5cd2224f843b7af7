// Path and name handling for the simulated Windows: parsing a Win32 path
// into its root and components, case folding for comparisons, wildcards.
// All of it is double-byte aware (code page 932): the second byte of a
// double-byte character is never a separator and is never case-folded.
#pragma once

#include <string>
#include <vector>

#include "text/path_text.h"

namespace sim {
namespace paths {

// A path taken apart: the root ("C:" or "\\server\share", as written) and
// the components after '.' and '..' were applied.
struct Parsed {
  std::string root;
  std::vector<std::string> parts;
  bool trailingSeparator = false;  // the text ended with '\' or '/'
  bool IsRoot() const { return parts.empty(); }
};

// The components of `text` between separators ('\\', and '/' too with
// `slashSeparates`), found character by character; empty ones included.
std::vector<std::string> Components(const char* text, bool slashSeparates);

// Parses `path`; relative paths, drive-relative paths ("C:x") and
// root-relative paths ("\x") resolve against `currentFolder`, which must be
// a full path. False when the path cannot be made absolute (empty, a UNC
// path without its share, a relative path with no usable current folder).
bool Parse(const char* path, const std::string& currentFolder, Parsed* out);

// The normalised text, as GetFullPathNameA gives it: separators collapsed to
// '\', a drive root as "C:\", a trailing backslash kept when one was given.
std::string Format(const Parsed& path);

// Upper-cases the ASCII letters, leaving double-byte characters as they are
// (the text layer's folding).
inline std::string Fold(const std::string& text) { return pathtext::FoldCase(text); }

// Keys for comparisons: the folded root ("C:", "\\SERVER\SHARE") and the
// folded full path of the first `count` components joined with '\'.
std::string RootKey(const Parsed& path);
std::string Key(const Parsed& path, size_t count);
inline std::string Key(const Parsed& path) { return Key(path, path.parts.size()); }

// True when no component holds a character that Windows refuses in names
// (control characters and < > : " | ? *, looked for character by character);
// with `wildcardsInLast`, '*' and '?' are allowed in the last component.
bool ValidNames(const Parsed& path, bool wildcardsInLast);

// True when the component contains '*' or '?'.
bool HasWildcards(const std::string& name);
// Case-insensitive wildcard match of one name: '*' any run of characters,
// '?' one character. A pattern ending in ".*" also matches a name without
// an extension, as FindFirstFileA does ("*.*" matches everything).
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace paths
}  // namespace sim
