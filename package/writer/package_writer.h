// The package writer: turns a stub, a header and entries into the bytes of
// an installer (stub + header + entry count + entry table + data blocks +
// integrity record + trailer). It writes valid packages only; the tests'
// damaged ones are made from its output by tests/support/package_builder.h.
// Deterministic: the same input gives the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/records.h"

namespace lwc {
class ItemSpill;
}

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

// Reads input[offset, offset + count) into `out`; false when it cannot.
using ByteReader = std::function<bool(uint64_t offset, uint8_t* out, size_t count)>;

// An entry whose block is kept outside memory (a file the builder spools
// blocks into): its record, its block's length and the block's CRC-32.
struct SpooledEntry {
  PackageEntry entry{};
  uint64_t blockBytes = 0;
  uint32_t blockCrc = 0;
};

// Makes the record of one entry of `size` bytes read through `read`, and
// writes its block to `block` as it is made: for the Best level over more
// than one of its segments, the input is read as the parse needs it and
// the parse's items wait in `spill` (memory when null), so that the
// memory used does not grow with the entry; a stored entry is copied in
// pieces; the Fast level and a small entry are read whole. The block is
// the one MakeEntry makes of the same bytes. False (with `error`) as
// MakeEntry, or when reading or writing failed ("cannot read the file",
// or the sink's failure as "write failed").
bool MakeEntryFrom(const EntrySpec& spec, uint64_t size, const ByteReader& read,
                   const ByteSink& block, SpooledEntry* out, std::string* error = nullptr,
                   lwc::ItemSpill* spill = nullptr);

// Whether the integrity record (package/integrity_record.h) goes between
// the blocks and the trailer. Every installer gets one; fixtures of the
// older layout go without.
enum class Record { With, Without };

// The length of the file WritePackage writes for a stub of `stubSize` bytes.
uint64_t WrittenLength(size_t stubSize, const std::vector<BuiltEntry>& entries, Record record);
uint64_t WrittenLength(size_t stubSize, const std::vector<SpooledEntry>& entries, Record record);

// Sends entry `index`'s block (blockBytes bytes) to `sink`.
using BlockSource = std::function<bool(size_t index, const ByteSink& sink)>;

// WritePackage over spooled entries, whose blocks `blocks` gives in order.
bool WriteSpooledPackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                         const std::vector<SpooledEntry>& entries, const BlockSource& blocks,
                         const ByteSink& sink, std::string* error = nullptr,
                         Record record = Record::With);

// Writes stub + header + count + table + blocks + record + trailer to
// `sink`. Refuses (false, `error`) a stub shorter than 101 bytes, whose
// package offset the installer would reject, and a file that does not fit
// 32 bits.
bool WritePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                  const std::vector<BuiltEntry>& entries, const ByteSink& sink,
                  std::string* error = nullptr, Record record = Record::With);

// The same, into memory.
bool AssemblePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                     const std::vector<BuiltEntry>& entries, std::vector<uint8_t>* out,
                     std::string* error = nullptr, Record record = Record::With);

}  // namespace package
