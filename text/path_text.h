// The text and path rules of code page 932, shared by the engine, the
// simulated Windows and the packager's tools. A lead byte (0x81-0x9F,
// 0xE0-0xFC) and the byte after it form one character, whose second byte may
// be 0x5C ('\\') or a letter; separators are therefore looked for, and
// letters folded, character by character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/case_fold.h"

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

// The character at `p` as Windows compares names (case_fold.h): a
// single-byte character as its folded byte, a double-byte one as 0x100 and
// above (its folded code). `length` gets the character's length in bytes.
inline uint32_t FoldedChar(const char* p, size_t* length) {
  *length = CharLength(p);
  if (*length == 1) return static_cast<unsigned char>(FoldLetter(*p));
  return FoldDoubleByte(static_cast<uint16_t>(static_cast<unsigned char>(p[0]) << 8 |
                                              static_cast<unsigned char>(p[1])));
}

// `text` with every character folded as Windows folds names for comparing
// them (case_fold.h), the length unchanged: the file system's and the
// registry's rule for comparing names. (Inline, as the standard-string
// forms below: the installer stub links no standard string code.)
inline std::string FoldCase(const std::string& text) {
  std::string out = text;
  for (size_t i = 0, n = 0; i < out.size(); i += n) {
    const uint32_t folded = FoldedChar(out.c_str() + i, &n);
    if (n == 1) {
      out[i] = static_cast<char>(folded);
    } else {
      out[i] = static_cast<char>(folded >> 8);
      out[i + 1] = static_cast<char>(folded & 0xFF);
    }
  }
  return out;
}

// True when two paths name the same file: equal once folded as Windows
// folds names.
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
