// Signed installers for the tests: a program with a PE32 header, and a file
// signed as a signing tool signs it (zero bytes to a multiple of 8, a
// certificate table, the security directory naming it). The table's bytes
// are filler: what the package reader needs is where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixture {

constexpr uint32_t kPeHeaderAt = 0x40;
constexpr uint32_t kOptionalHeaderAt = kPeHeaderAt + 24;
constexpr uint32_t kSecurityDirectoryAt = kOptionalHeaderAt + 96 + 4 * 8;

// `size` bytes (at least 512): "MZ", a PE32 header with 16 empty data
// directories, filler after 512.
std::vector<uint8_t> PeProgram(size_t size);

// `file` padded with zeros to a multiple of 8, then a table of `tableSize`
// bytes named by its security directory.
std::vector<uint8_t> SignedAsByATool(std::vector<uint8_t> file, uint32_t tableSize = 1200);

}  // namespace fixture
