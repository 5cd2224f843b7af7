// The package writer: turns a stub, a header and entries into the bytes of
// an installer (stub + header + entry count + entry table + data blocks +
// integrity record + trailer). Used by the installer builder and by the tests, which also use
// its helpers to make damaged packages. Deterministic: the same input gives
// the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/records.h"

namespace package {

// The texts of a header, in code page 932, without their terminators.
struct HeaderTexts {
  std::string title;
  std::string description;
  std::string programText;
  std::string argumentText;
  std::string hostProductKey;
  std::string makerKey;
  std::string packageId;
};

// Fills `header` (zeros everywhere else). False when a text does not fit
// its field with the terminator; `badField` then names it ("title", ...).
bool MakeHeader(const HeaderTexts& texts, PackageHeader* header,
                std::string* badField = nullptr);

enum class Compression { None, Fast, Best };

struct EntrySpec {
  std::string relativePath;  // code page 932, folders separated by backslashes
  std::vector<uint8_t> data;
  uint32_t flags = 0;
  uint32_t reserved = 0;
  // None stores the data; Fast and Best write an LWC block when that is
  // shorter than the data, and store it otherwise. Empty data is always
  // stored.
  Compression compression = Compression::None;
  // Threads the Best level may use on this entry (the block is the same
  // for any count).
  unsigned threads = 1;
  // Told of the bytes of data done while a block is made, if set.
  std::function<void(uint64_t doneBytes)> progress;
  // For damaged fixtures: written instead of the computed size field or
  // block (the packed size is then the raw block's length).
  std::optional<uint32_t> sizeOverride;
  std::optional<std::vector<uint8_t>> rawBlock;
};

// One table record and its data block.
struct BuiltEntry {
  PackageEntry entry{};
  std::vector<uint8_t> block;
};

// Makes the record and block of one entry. False (with `error`) when the
// path does not fit 259 bytes or the data does not fit 32 bits.
bool MakeEntry(const EntrySpec& spec, BuiltEntry* out, std::string* error = nullptr);

// The block of `data`: the LWC block when compression is asked for and it
// is shorter than the data, else the data itself. `size` gets the size
// field that goes with it; a compressed block is never as long as the data,
// so the installer cannot take it for a stored one. `threads` as in
// EntrySpec.
std::vector<uint8_t> MakeBlock(const uint8_t* data, size_t size, Compression compression,
                               uint32_t* sizeField, unsigned threads = 1,
                               const std::function<void(uint64_t)>& progress = nullptr);

// Where the bytes go.
using ByteSink = std::function<bool(const void* data, size_t size)>;

// Whether the integrity record (package/integrity_record.h) goes between
// the blocks and the trailer. Every installer gets one; fixtures of the
// older layout go without.
enum class Record { With, Without };

// The length of the file WritePackage writes for a stub of `stubSize` bytes.
uint64_t WrittenLength(size_t stubSize, const std::vector<BuiltEntry>& entries, Record record);

// Writes stub + header + count + table + blocks + record + trailer to
// `sink`. Refuses (false, `error`) a stub shorter than 101 bytes, whose
// package offset the installer would reject, and a file that does not fit
// 32 bits. `entryCountOverride` writes another count than the table's
// (fixtures); the record then describes the head as written.
bool WritePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                  const std::vector<BuiltEntry>& entries, const ByteSink& sink,
                  std::string* error = nullptr,
                  std::optional<uint32_t> entryCountOverride = std::nullopt,
                  Record record = Record::With);

// The same, into memory.
bool AssemblePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                     const std::vector<BuiltEntry>& entries, std::vector<uint8_t>* out,
                     std::string* error = nullptr, Record record = Record::With);

// Convenience for tests: MakeEntry on every spec, then AssemblePackage.
// Returns an empty vector when anything is refused.
std::vector<uint8_t> BuildPackage(const std::vector<uint8_t>& stub, const HeaderTexts& texts,
                                  const std::vector<EntrySpec>& specs,
                                  Record record = Record::With);

// The integrity record of a package whose stub is `packageOffset` bytes
// long: IntegrityRecordLength(count) bytes. `header` as written, with the
// record's mark.
std::vector<uint8_t> MakeIntegrityRecord(uint32_t packageOffset, const PackageHeader& header,
                                         uint32_t count, const std::vector<BuiltEntry>& entries);

// A deterministic stand-in for the installer program: "MZ" and filler,
// `size` bytes long.
std::vector<uint8_t> MakeFakeStub(size_t size);

// Damaged packages, made from a good one.
enum class Damage {
  OffsetIs100,         // trailer holds 100
  OffsetBeyondFile,    // trailer holds the file's length + 1
  OffsetAtFileLength,  // trailer holds the file's length
  EntryCountZero,      // the entry count reads 0
  TableRunsPastEnd,    // the entry count makes the table end past the file
  HeaderRunsPastEnd,   // the package offset leaves less than a header before the end
  TitleUnterminated,   // the title fills its field, with no terminator
  EntryPathUnterminated,  // the first entry's path fills its field, with no terminator
};

// A copy of `good` (a whole installer with a valid trailer) with `damage`.
std::vector<uint8_t> MakeDamaged(const std::vector<uint8_t>& good, Damage damage);

// Reads or replaces the trailer (the last 4 bytes) of a whole file.
uint32_t GetTrailer(const std::vector<uint8_t>& file);
void SetTrailer(std::vector<uint8_t>* file, uint32_t packageOffset);

// Little-endian 32-bit access inside a byte vector.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at);
void PutU32(std::vector<uint8_t>* bytes, size_t at, uint32_t value);

}  // namespace package
