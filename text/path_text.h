// The text and path rules of code page 932, shared by the engine, the
// simulated Windows and the packager's tools. A lead byte (0x81-0x9F,
// 0xE0-0xFC) and the byte after it form one character, whose second byte may
// be 0x5C ('\\') or a letter; separators are therefore looked for, and
// letters folded, character by character.
#pragma once

#include <cstddef>
#include <string>

namespace pathtext {

bool IsLeadByte(unsigned char c);

// The length in bytes of the character that starts at `p` (1 or 2; a lead
// byte before the terminator counts 1).
size_t CharLength(const char* p);

// The first occurrence of the single-byte character `c`, or null.
const char* FindChar(const char* text, char c);

// True when the last character of `text` is a backslash.
bool EndsWithBackslash(const char* text);

// A path separator: a backslash, or a slash, which Windows takes as one.
// Only for a byte that is a character of its own (never a second byte).
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when the last character of `text` is a backslash or a slash.
bool EndsWithSeparator(const char* text);

// An ASCII letter in upper case; any other byte as it is.
inline char FoldLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper-cases the ASCII letters that are characters of their own, leaving
// double-byte characters as they are: the file system's and the registry's
// rule for comparing names. (Inline, as the standard-string forms below:
// the installer stub links no standard string code.)
inline std::string FoldCase(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); i += CharLength(out.c_str() + i)) out[i] = FoldLetter(out[i]);
  return out;
}

// True when two paths name the same file: equal but for the case of
// single-byte letters (double-byte characters are compared as they are).
bool SamePath(const char* a, const char* b);

// Where `path` goes on after `prefix`, when it begins with it by the same
// rule (the second byte of a double-byte character never counts as a
// separator or a letter); null when it does not.
const char* AfterPathPrefix(const char* path, const char* prefix);

// A path's drive ("C:" when the second byte is a colon, else empty) and its
// folder (from there up to and including the last backslash or slash, at
// most 255 bytes, never ending inside a character), as lengths: the drive
// is the path's first driveLength bytes, the folder the folderLength bytes
// after them (lengths, so that callers build whatever string they hold).
struct DriveFolder {
  size_t driveLength;
  size_t folderLength;
};
DriveFolder FindDriveFolder(const char* path);

// The root of the volume that holds `path` is its first VolumeRootLength
// bytes followed by a backslash: "D:\" for D:\Host\, "\\server\share\" for
// \\server\share\Host\, and a lone backslash (the current drive's root) for
// any other path.
size_t VolumeRootLength(const char* path);

// The same as standard strings.
inline void SplitDriveFolder(const char* path, std::string* drive, std::string* folder) {
  const DriveFolder parts = FindDriveFolder(path);
  drive->assign(path, parts.driveLength);
  folder->assign(path + parts.driveLength, parts.folderLength);
}

// Drive and folder joined: C:\Host\Uninst.exe gives C:\Host\.
inline std::string DriveAndFolder(const char* path) {
  const DriveFolder parts = FindDriveFolder(path);
  return std::string(path, parts.driveLength + parts.folderLength);
}

inline std::string VolumeRoot(const char* path) {
  return std::string(path, VolumeRootLength(path)) + "\\";
}

}  // namespace pathtext
