#include "package/writer/package_writer.h"

#include <algorithm>
#include <cstring>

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
                                         const std::vector<BuiltEntry>& entries) {
  // The head's CRC over the bytes as written, the entry count included.
  uint8_t le[4];
  StoreLe32(le, static_cast<uint32_t>(entries.size()));
  uint32_t headCrc = Crc32(0, &header, sizeof header);
  headCrc = Crc32(headCrc, le, sizeof le);
  std::vector<uint32_t> blockCrcs;
  uint64_t blocksEnd = uint64_t{packageOffset} + kPackageHeaderSize + kEntryCountSize +
                       uint64_t{kEntrySize} * entries.size();
  for (const BuiltEntry& e : entries) {
    headCrc = Crc32(headCrc, &e.entry, sizeof e.entry);
    blockCrcs.push_back(Crc32(0, e.block.data(), e.block.size()));
    blocksEnd += e.block.size();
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
  std::vector<uint8_t> stored(data, data + size);
  // The decoder cannot expand to 0 bytes, so an empty file is always stored.
  if (compression == Compression::None || size == 0) return stored;
  std::vector<uint8_t> packed = lwc::Compress(
      data, size, compression == Compression::Best ? lwc::Level::Best : lwc::Level::Fast,
      std::max(1u, threads), progress);
  // Only a strictly shorter block is kept: a block as long as the data would
  // have packed size == size and be taken for a stored entry.
  if (!packed.empty() && packed.size() < size) return packed;
  return stored;
}

bool MakeEntry(const EntrySpec& spec, BuiltEntry* out, std::string* error) {
  *out = BuiltEntry{};
  PackageEntry& e = out->entry;
  if (!CopyText(spec.relativePath, e.relativePath, kRelativePathWidth)) {
    SetError(error, "relative path does not fit " + std::to_string(kRelativePathWidth - 1) +
                        " bytes");
    return false;
  }
  if (spec.data.size() > 0xFFFFFFFFu) {
    SetError(error, "file is larger than 4 GiB");
    return false;
  }
  uint32_t size = 0;
  out->block = MakeBlock(spec.data.data(), spec.data.size(), spec.compression, &size,
                         spec.threads, spec.progress);
  if (out->block.size() > 0xFFFFFFFFu) {
    SetError(error, "block is larger than 4 GiB");
    return false;
  }
  e.packedSize = static_cast<uint32_t>(out->block.size());
  e.size = size;
  e.reserved = spec.reserved;
  e.flags = spec.flags;
  return true;
}

uint64_t WrittenLength(size_t stubSize, const std::vector<BuiltEntry>& entries, Record record) {
  uint64_t total = stubSize + uint64_t{kPackageHeaderSize} + kEntryCountSize +
                   uint64_t{kEntrySize} * entries.size() + kTrailerSize;
  for (const BuiltEntry& e : entries) total += e.block.size();
  if (record == Record::With) total += IntegrityRecordLength(static_cast<uint32_t>(entries.size()));
  return total;
}

bool WritePackage(const std::vector<uint8_t>& stub, const PackageHeader& header,
                  const std::vector<BuiltEntry>& entries, const ByteSink& sink,
                  std::string* error, Record record) {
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
  for (const BuiltEntry& e : entries)
    if (!put(&e.entry, sizeof e.entry)) return false;
  for (const BuiltEntry& e : entries)
    if (!put(e.block.data(), e.block.size())) return false;
  if (record == Record::With) {
    const std::vector<uint8_t> bytes = MakeIntegrityRecord(offset, written, entries);
    if (!put(bytes.data(), bytes.size())) return false;
  }
  return put(le32(offset), 4);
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
