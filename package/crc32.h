// CRC-32 (the IEEE 802.3 polynomial, reflected, as in zip, PNG and zlib's
// crc32): the checksum of the package's integrity record. Platform-free and
// free of the C++ library, for the installer as for the tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace package {

// The CRC-32 of `size` bytes at `data`, continuing from `crc`, the CRC of
// the bytes before them (0 for none): Crc32(Crc32(0, a), b) is the CRC of a
// followed by b. Crc32(0, "123456789", 9) == 0xCBF43926.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

#if defined(CRC32_SMALL)
// The small form chooses at its first call how many bytes it folds a step:
// 8, or 1 where the processor's cache is small (Crc32StepBytes says which).
// Crc32InSteps takes either (stepBytes 8 or 1), so that the tests check both
// on any machine; Crc32 is Crc32InSteps with the chosen one.
unsigned Crc32StepBytes();
uint32_t Crc32InSteps(uint32_t crc, const void* data, size_t size, unsigned stepBytes);
#endif

}  // namespace package
