#include "package/writer/package_writer.h"

#include <algorithm>
#include <cstring>

#include "lwc/encoder/lwc_best_stream.h"
#include "lwc/encoder/lwc_encoder.h"
#include "lwc/little_endian.h"
#include "package/crc32.h"
#include "package/integrity_record.h"

namespace package {

namespace {

bool CopyText(const std::string& text, char* field, size_t width) {
  if (text.size() + 1 > width) return false;
  // A NUL inside the text would end it early in the installer.
  if (text.find('\0') != std::string::npos) return false;
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size());
  return true;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The integrity record of a package whose stub is `packageOffset` bytes
// long: IntegrityRecordLength(count) bytes. `header` as written, with the
// record's mark.
std::vector<uint8_t> MakeIntegrityRecord(uint32_t packageOffset, const PackageHeader& header,
                                         const std::vector<SpooledEntry>& entries) {
  // The head's CRC over the bytes as written, the entry count included.
  uint8_t le[4];
  StoreLe32(le, static_cast<uint32_t>(entries.size()));
  uint32_t headCrc = Crc32(0, &header, sizeof header);
  headCrc = Crc32(headCrc, le, sizeof le);
  std::vector<uint32_t> blockCrcs;
  uint64_t blocksEnd = uint64_t{packageOffset} + kPackageHeaderSize + kEntryCountSize +
                       uint64_t{kEntrySize} * entries.size();
  for (const SpooledEntry& e : entries) {
    headCrc = Crc32(headCrc, &e.entry, sizeof e.entry);
    blockCrcs.push_back(e.blockCrc);
    blocksEnd += e.blockBytes;
  }
  HeadFacts head;
  head.packageOffset = packageOffset;
  head.entryCount = static_cast<uint32_t>(entries.size());
  head.blocksEnd = blocksEnd;
  head.headCrc = headCrc;
  std::vector<uint8_t> record(IntegrityRecordLength(head.entryCount));
  WriteIntegrityRecord(head, blockCrcs.data(), record.data());
  return record;
}

}  // namespace

bool MakeHeader(const HeaderTexts& texts, PackageHeader* header, std::string* badField) {
  std::memset(header, 0, sizeof *header);
  struct Field {
    const char* name;
    const std::string* text;
    char* field;
    size_t width;
  };
  const Field fields[] = {
      {"title", &texts.title, header->title, kTitleWidth},
      {"description", &texts.description, header->description, kDescriptionWidth},
      {"program", &texts.programText, header->programText, kProgramWidth},
      {"arguments", &texts.argumentText, header->argumentText, kArgumentsWidth},
      {"host_product_key", &texts.hostProductKey, header->hostProductKey,
       kHostProductKeyWidth},
      {"maker_key", &texts.makerKey, header->makerKey, kMakerKeyWidth},
      {"package_id", &texts.packageId, header->packageId, kPackageIdWidth},
  };
  for (const Field& f : fields) {
    if (!CopyText(*f.text, f.field, f.width)) {
      if (badField) *badField = f.name;
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> MakeBlock(const uint8_t* data, size_t size, Compression compression,
                               uint32_t* sizeField, unsigned threads,
                               const std::function<void(uint64_t)>& progress) {
  *sizeField = static_cast<uint32_t>(size);
  auto stored = [data, size]() { return std::vector<uint8_t>(data, data + size); };
  // The decoder cannot expand to 0 bytes, so an empty file is always stored.
  if (compression == Compression::None || size == 0) return stored();
  std::vector<uint8_t> packed = lwc::Compress(
      data, size, compression == Compression::Best ? lwc::Level::Best : lwc::Level::Fast,
      std::max(1u, threads), progress);
  // Only a strictly shorter block is kept: a block as long as the data would
  // have packed size == size and be taken for a stored entry.
  if (!packed.empty() && packed.size() < size) return packed;
  return stored();
}

namespace {

// The record's fields but the sizes; false when the path does not fit.
bool StartRecord(const EntrySpec& spec, PackageEntry* e, std::string* error) {
  *e = PackageEntry{};
  if (!CopyText(spec.relativePath, e->relativePath, kRelativePathWidth)) {
    SetError(error, "relative path does not fit " + std::to_string(kRelativePathWidth - 1) +
                        " bytes");
    return false;
  }
  e->reserved = spec.reserved;
  e->flags = spec.flags;
  return true;
}

}  // namespace

bool MakeEntry(const EntrySpec& spec, BuiltEntry* out, std::string* error) {
  *out = BuiltEntry{};
  PackageEntry& e = out->entry;
  if (!StartRecord(spec, &e, error)) return false;
  if (spec.data.size() > 0xFFFFFFFFu) {
    SetError(error, "file is larger than 4 GiB");
    return false;
  }
  uint32_t size = 0;
  out->block = MakeBlock(spec.data.data(), spec.data.size(), spec.compression, &size,
                         spec.threads, spec.progress);
  e.packedSize = static_cast<uint32_t>(out->block.size());
  e.size = size;
  return true;
}

bool MakeEntryFrom(const EntrySpec& spec, uint64_t size, const ByteReader& read,
                   const ByteSink& block, SpooledEntry* out, std::string* error,
                   lwc::ItemSpill* spill) {
  *out = SpooledEntry{};
  PackageEntry& e = out->entry;
  if (!StartRecord(spec, &e, error)) return false;
  if (size > 0xFFFFFFFFu) {
    SetError(error, "file is larger than 4 GiB");
    return false;
  }
  bool readFailed = false;
  const ByteReader reading = [&](uint64_t offset, uint8_t* to, size_t count) {
    if (read(offset, to, count)) return true;
    readFailed = true;
    return false;
  };
  uint32_t crc = 0;
  uint64_t written = 0;
  bool writeFailed = false;
  const ByteSink writing = [&](const void* data, size_t count) {
    crc = Crc32(crc, data, count);
    written += count;
    if (block(data, count)) return true;
    writeFailed = true;
    return false;
  };
  auto fail = [&]() {
    SetError(error, readFailed ? "cannot read the file" : "write failed");
    return false;
  };
  e.size = static_cast<uint32_t>(size);
  const lwc::BestShape shape;
  bool done = false;
  if (spec.compression == Compression::Best && size > shape.segment) {
    lwc::BestStream stream(size, reading, std::max(1u, spec.threads), shape, spill);
    if (!stream.Parse(spec.progress)) {
      if (readFailed) return fail();
      SetError(error, "the item spill failed");
      return false;
    }
    // Only a strictly shorter block is kept, as MakeBlock does.
    if (stream.BlockSize() < size) {
      if (!stream.Write([&](const uint8_t* p, size_t n) { return writing(p, n); })) return fail();
      done = true;
    }
  } else if (spec.compression != Compression::None && size > 0) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!reading(0, data.data(), data.size())) return fail();
    uint32_t sizeField = 0;
    const std::vector<uint8_t> packed =
        MakeBlock(data.data(), data.size(), spec.compression, &sizeField, spec.threads,
                  spec.progress);
    if (!writing(packed.data(), packed.size())) return fail();
    done = true;
  }
  if (!done) {
    // Stored: copied in pieces.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
    for (uint64_t at = 0; at < size;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
      if (!reading(at, piece.data(), n) || !writing(piece.data(), n)) return fail();
      at += n;
    }
  }
  (void)writeFailed;
  e.packedSize = static_cast<uint32_t>(written);
  out->blockBytes = written;
  out->blockCrc = crc;
  return true;
}

namespace {

std::vector<SpooledEntry> Spooled(const std::vector<BuiltEntry>& entries) {
  std::vector<SpooledEntry> spooled(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    spooled[i] = {entries[i].entry, entries[i].block.size(),
                  Crc32(0, entries[i].block.data(), entries[i].block.size())};
  return spooled;
}

}  // namespace

uint64_t WrittenLength(size_t stubSize, const std::vector<SpooledEntry>& entries, Record record) {
  uint64_t total = stubSize + uint64_t{kPackageHeaderSize} + kEntryCountSize +
                   uint64_t{kEntrySize} * entries.size() + kTrailerSize;
  for (const SpooledEntry& e : entries) total += e.blockBytes;
  if (record == Record::With) total += IntegrityRecordLength(static_cast<uint32_t>(entries.size()));
  return total;
}

uint64_t WrittenLength(size_t stubSize, const std::vector<BuiltEntry>& entries, Record record) {
  uint64_t total = stubSize + uint64_t{kPackageHeaderSize} + kEntryCountSize +
                   uint64_t{kEntrySize} * entries.size() + kTrailerSize;
  for (const BuiltEntry& e : entries) total += e.block.size();
  if (record == Record::With) total += IntegrityRecordLength(static_cast<uint32_t>(entries.size()));
  return total;
}

bool WriteSpooledPackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                         const std::vector<SpooledEntry>& entries, const BlockSource& blocks,
                         const ByteSink& sink, std::string* error, Record record) {
  if (stub.size() < kMinPackageOffset) {
    SetError(error, "the stub is " + std::to_string(stub.size()) +
                        " bytes long; a package offset below " +
                        std::to_string(kMinPackageOffset) + " is refused by the installer");
    return false;
  }
  const uint64_t total = WrittenLength(stub.size(), entries, record);
  if (total > 0xFFFFFFFFu || entries.size() > 0xFFFFFFFFu) {
    SetError(error, "the installer would be larger than 4 GiB");
    return false;
  }
  auto put = [&](const void* data, size_t size) {
    if (size == 0 || sink(data, size)) return true;
    SetError(error, "write failed");
    return false;
  };
  const uint32_t offset = static_cast<uint32_t>(stub.size());
  uint8_t le[4];
  auto le32 = [&le](uint32_t v) {
    StoreLe32(le, v);
    return le;
  };
  // With a record, the header written carries its mark.
  PackageHeader written = header;
  if (record == Record::With) MarkHeaderForRecord(&written);
  if (!put(stub.data(), stub.size())) return false;
  if (!put(&written, sizeof written)) return false;
  if (!put(le32(static_cast<uint32_t>(entries.size())), 4)) return false;
  for (const SpooledEntry& e : entries)
    if (!put(&e.entry, sizeof e.entry)) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t sent = 0;
    const bool ok = blocks(i, [&](const void* data, size_t size) {
      sent += size;
      return put(data, size);
    });
    if (!ok || sent != entries[i].blockBytes) {
      SetError(error, "write failed");
      return false;
    }
  }
  if (record == Record::With) {
    const std::vector<uint8_t> bytes = MakeIntegrityRecord(offset, written, entries);
    if (!put(bytes.data(), bytes.size())) return false;
  }
  return put(le32(offset), 4);
}

bool WritePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                  const std::vector<BuiltEntry>& entries, const ByteSink& sink,
                  std::string* error, Record record) {
  return WriteSpooledPackage(
      stub, header, Spooled(entries),
      [&entries](size_t i, const ByteSink& to) {
        return entries[i].block.empty() || to(entries[i].block.data(), entries[i].block.size());
      },
      sink, error, record);
}

bool AssemblePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                     const std::vector<BuiltEntry>& entries, std::vector<uint8_t>* out,
                     std::string* error, Record record) {
  out->clear();
  auto sink = [out](const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return true;
  };
  if (WritePackage(stub, header, entries, sink, error, record)) return true;
  out->clear();
  return false;
}

}  // namespace package
