/*
 * Fakes a signed program by writing header fields at fixed offsets without parsing, so signing
 * suits only files laid out as PeProgram does.
 */
#include "signed_file.h"

#include <algorithm>

#include "lwc/little_endian.h"
#include "support/package_builder.h"

namespace fixture {

std::vector<uint8_t> PeProgram(size_t size) {
  std::vector<uint8_t> program = MakeFakeStub(size);
  std::fill(program.begin() + 2, program.begin() + 0x200, 0);
  package::StoreLe32(&program[0x3C], kPeHeaderAt);
  package::StoreLe32(&program[kPeHeaderAt], 0x00004550);  // "PE\0\0"
  // 96 fixed bytes plus 16 directories of 8; the high byte is already zero.
  program[kPeHeaderAt + 4 + 16] = 224;                  // SizeOfOptionalHeader
  program[kOptionalHeaderAt] = 0x0B;                    // PE32
  program[kOptionalHeaderAt + 1] = 0x01;
  package::StoreLe32(&program[kOptionalHeaderAt + 92], 16);  // NumberOfRvaAndSizes
  return program;
}

std::vector<uint8_t> SignedAsByATool(std::vector<uint8_t> file, uint32_t tableSize) {
  // 1001 bytes become 1008, 1008 stay; this size is stored as the table's offset, so that precedes
  // the append.
  file.resize((file.size() + 7) / 8 * 8, 0);
  package::StoreLe32(&file[kSecurityDirectoryAt], static_cast<uint32_t>(file.size()));
  package::StoreLe32(&file[kSecurityDirectoryAt + 4], tableSize);
  file.insert(file.end(), tableSize, 0xA5);
  return file;
}

}  // namespace fixture
