// The one reader of the package's head: the trailer, the header, the entry
// count and the entry table, read through a ByteSource and checked with one
// set of acceptance rules. The installer's ReadPackage reads its own open
// file through it, the packager's tools and the fuzzers a file in memory or
// a stream (package/writer/package_image.h). Only the head is read: four reads of
// exactly the trailer's, the header's, the count's and the table's bytes;
// the data blocks are left to their readers.
//
// Where the package ends: at the file's end, or, in a signed program, where
// its certificate table begins (package/certificate_table.h), less the
// zero padding a signing tool puts before it. "The file" below means the
// bytes before that end.
//
// The acceptance rules, in the order they are applied:
//   - a certificate table that the program's security directory names lies
//     inside the file and ends at its end;
//   - the file holds the 4-byte trailer; the package offset in it is at
//     least 101 and not beyond the file's end;
//   - the header and the entry count lie inside the file;
//   - the entry count is not 0;
//   - every text of the header ends inside its field;
//   - the whole entry table lies inside the file (which also bounds the
//     table's allocation by the file's size);
//   - every entry's relative path ends inside its field.
// A text or path that fills its field without a terminator is a damaged
// package, not a longer text.
#pragma once

#include <cstdint>
#include <memory>

#include "package/byte_source.h"
#include "package/certificate_table.h"
#include "package/records.h"

namespace package {

enum class HeadStatus {
  Ok,
  TooShort,          // fewer than 4 bytes: no trailer
  OffsetTooSmall,    // package offset 100 or less
  OffsetBeyondFile,  // package offset greater than the file's length
  HeaderPastEnd,     // header or entry count runs past the end of the file
  EntryCountZero,
  TablePastEnd,      // entry table runs past the end of the file
  ReadError,         // the file could not be read
  OutOfMemory,       // the entry table could not be allocated
  HeaderTextUnterminated,  // a text of the header fills its field without a terminator
  EntryPathUnterminated,   // an entry's relative path fills its field without one
  CertificateTableOutsideFile,  // the security directory names bytes beyond the file
  CertificateTableNotAtEnd,     // the certificate table does not end at the file's end
};

// The package's head as read from one file.
struct PackageHead {
  uint64_t fileLength = 0;
  // Where the package ends: the file's length, or in a signed program the
  // certificate table's start less its padding.
  uint64_t packageEnd = 0;
  CertificateTable certificates{};
  uint32_t packageOffset = 0;
  PackageHeader header{};
  uint32_t entryCount = 0;
  std::unique_ptr<PackageEntry[]> entries;  // entryCount records
  uint64_t firstBlockOffset = 0;            // the data blocks follow the table
};

// True when every text field of the header holds its terminator.
bool HeaderTextsTerminated(const PackageHeader& header);
// True when the entry's relative path holds its terminator.
bool EntryPathTerminated(const PackageEntry& entry);

// Reads and checks the head of the file behind `source`. On Ok `head` holds
// all of it. On any other status `head` holds what was read before the
// failure (the length, the offset, the header and count once read) and no
// entry table.
HeadStatus ReadPackageHead(ByteSource& source, PackageHead* head);

}  // namespace package
