// Where a signed program's certificate table lies, and so where a package
// appended to it ends.
//
// A signing tool (Authenticode) appends a certificate table after the last
// byte of the program and names it in the PE header's security directory
// (data directory 4, whose address is a file offset, not an RVA). Before
// appending, it pads the file with zero bytes to a multiple of 8.
//
// The rule for a package in a signed program:
//   - a file without a PE32 header, with fewer than five data directories,
//     with a security directory of size 0, or of 4 GiB or more is unsigned: its package ends
//     at the file's end, as always;
//   - otherwise the table must lie inside the file and end exactly at its
//     end, or the file is damaged;
//   - the package ends at the table's start, less p zero bytes of padding
//     (0 <= p <= 7), where p is the one count for which the integrity
//     record's signature "SFXCRC32" lies right before the 4-byte trailer
//     (no two counts can both show it); when none does (a package without
//     a record), p is 0: such a package must itself have a length that is
//     a multiple of 8 to be signed.
// sfxpack build writes installers whose length is a multiple of 8, so a
// signing tool adds no padding to them.
#pragma once

#include <cstdint>

#include "package/byte_source.h"

namespace package {

struct CertificateTable {
  uint32_t offset = 0;   // file offset of the table; size 0: none
  uint32_t size = 0;
  uint32_t padding = 0;  // zero bytes before the table that belong to no package
  bool Present() const { return size != 0; }
};

enum class TableStatus { Ok, OutsideFile, NotAtEnd, ReadError };

// Reads the PE header of the file behind `source` (`fileLength` bytes) and
// fills `table`; Ok with table->size 0 for an unsigned file. Reads at most
// 64 bytes at 0, 160 at the PE header and 19 before the table.
TableStatus FindCertificateTable(ByteSource& source, uint64_t fileLength, CertificateTable* table);

}  // namespace package
