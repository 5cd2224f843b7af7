// Text conversion between UTF-8 (manifests, file names, the terminal) and
// code page 932 (everything inside a package). Conversion goes character by
// character and each character must come back unchanged, so a character that
// code page 932 holds only approximately (a "best fit") is refused too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxpack {

struct ConversionFailure {
  bool invalidUtf8 = false;
  std::string character;   // the character in UTF-8 (empty when invalid)
  uint32_t codePoint = 0;  // its Unicode value
};

// False when `utf8` is not valid UTF-8 or holds a character that code page
// 932 cannot hold; `failure` then tells which.
bool Utf8ToCp932(const std::string& utf8, std::string* cp932, ConversionFailure* failure);

// The length of the UTF-8 sequence at `s[i]` and its code point; 0 when
// the bytes there are not a valid, shortest-form sequence.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* codePoint);

// UTF-8 to UTF-16 (surrogate pairs beyond U+FFFF); false when `utf8` is
// not valid UTF-8.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16);

// UTF-16 to UTF-8; a lone surrogate comes out as U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);

// Code page 932 to UTF-8; a byte that is not part of a valid character comes
// out as \xNN.
std::string Cp932ToUtf8(const std::string& cp932);

// The same, but false when any byte is not part of a valid character.
bool Cp932ToUtf8Strict(const std::string& cp932, std::string* utf8);

// "U+00E9 'e'" style description of a failure, for messages.
std::string DescribeFailure(const ConversionFailure& failure);

// The platform's converters for one character; false when it has no
// counterpart. Implemented with iconv on POSIX and with the code page API on
// Windows.
bool CharToCp932(const std::string& utf8Char, std::string* cp932Char);
bool CharFromCp932(const std::string& cp932Char, std::string* utf8Char);

// The command line's arguments in UTF-8 (on Windows taken from the wide
// command line, since argv holds them in the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// True when standard error is a terminal (on Windows: a console), where a
// progress line may be redrawn in place.
bool StderrIsTerminal();

// The folder that holds the running executable (empty when unknown).
std::filesystem::path OwnExecutableDirectory();

}  // namespace sfxpack
