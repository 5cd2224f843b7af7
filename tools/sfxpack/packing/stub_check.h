// What sfxpack asks of the program it puts in front of a package: a 32-bit
// Windows GUI program for the i386 (PE32, machine 0x14C, subsystem 2), as
// the installer stub is. Any other file would give an "installer" that the
// user's Windows refuses to start, or starts as something else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxpack {

// Empty when `image` has the stub's form; otherwise what it is instead
// ("has no 'MZ' at its start: it is not a Windows program").
std::string StubImageProblem(const std::vector<uint8_t>& image);

}  // namespace sfxpack
