// Shift-JIS-aware text helpers for paths. A lead byte (0x81-0x9F, 0xE0-0xFC)
// and the byte after it form one character, whose second byte may be 0x5C
// ('\\'); separators are therefore looked for character by character.
#pragma once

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

// Splits a path into its drive ("C:" when the second byte is a colon, else
// empty) and its folder (from there up to and including the last backslash
// or slash, at most 255 bytes, never ending inside a character).
void SplitDriveFolder(const char* path, std::string* drive, std::string* folder);

// Drive and folder joined: C:\Host\Uninst.exe gives C:\Host\.
std::string DriveAndFolder(const char* path);

// The root of the volume that holds `path`, with its trailing backslash:
// "D:\" for D:\Host\, "\\server\share\" for \\server\share\Host\, and a
// lone backslash (the current drive's root) for any other path.
std::string VolumeRoot(const char* path);

}  // namespace pathtext
