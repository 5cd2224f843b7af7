#include "engine/journal_records.h"

#include <cstring>
#include <new>

#include "lwc/little_endian.h"
#include "package/crc32.h"

namespace journal {

namespace {

uint32_t WordAt(const char* at) { return package::LoadLe32(reinterpret_cast<const uint8_t*>(at)); }

}  // namespace

Record::Record(char kind) : bytes_("\1\1\1\1", 4) { bytes_ += kind; }

Record& Record::Text(const char* text) { return Bytes(text, static_cast<int>(std::strlen(text) + 1)); }

Record& Record::Word(uint32_t value) {
  uint8_t bytes[4];
  package::StoreLe32(bytes, value);
  return Bytes(reinterpret_cast<const char*>(bytes), 4);
}

Record& Record::Bytes(const char* data, int size) {
  // Appended in place: the record grows by `size` bytes, NULs included.
  const int length = bytes_.GetLength();
  std::memcpy(bytes_.GetBufferSetLength(length + size) + length, data, static_cast<size_t>(size));
  return *this;
}

const CString& Record::Finish() {
  bytes_ += '\0';
  const int length = bytes_.GetLength();
  package::StoreLe32(reinterpret_cast<uint8_t*>(bytes_.GetBufferSetLength(length)),
                     static_cast<uint32_t>(length - 4));
  return Word(package::Crc32(0, bytes_, static_cast<size_t>(length))).bytes_;
}

const char* BodyReader::Text() {
  if (at_ >= end_) return "";
  const char* text = at_;
  at_ += std::strlen(text) + 1;
  return text;
}

bool BodyReader::Word(uint32_t* value) {
  if (end_ - at_ < 4) return false;
  *value = WordAt(at_);
  at_ += 4;
  return true;
}

const char* BodyReader::Rest(uint32_t* size) const {
  *size = at_ < end_ ? static_cast<uint32_t>(end_ - at_) : 0;
  return at_;
}

bool Records::Allocate(uint32_t size) {
  size_ = size;
  count_ = 0;
  end_ = 0;
  data_.reset(new (std::nothrow) char[size + 1]);
  starts_.reset(new (std::nothrow) uint32_t[size / 10 + 1]);
  return data_ != nullptr && starts_ != nullptr;
}

bool Records::Read(CFile& file) {
  uint64_t length = 0;
  // A journal past this size is no run's.
  if (!file.GetLength(&length) || length > (64u << 20)) return false;
  uint32_t done = 0;
  if (!Allocate(static_cast<uint32_t>(length)) || !file.Read(data_.get(), size_, &done) ||
      done != size_) {
    return false;
  }
  Scan();
  return true;
}

bool Records::Take(const CString& bytes) {
  if (!Allocate(static_cast<uint32_t>(bytes.GetLength()))) return false;
  std::memcpy(data_.get(), bytes.c_str(), size_);
  Scan();
  return true;
}

void Records::Scan() {
  const char* data = data_.get();
  // Each record: its length word, the kind and the NUL, the check; its last
  // byte the NUL, so that every text in it ends inside it.
  while (size_ - end_ >= 10) {
    const uint32_t n = WordAt(data + end_);
    if (n < 2 || n > size_ - end_ - 8 || data[end_ + 3 + n] != '\0' ||
        package::Crc32(0, data + end_, n + 4) != WordAt(data + end_ + 4 + n)) {
      break;
    }
    starts_[count_++] = end_;
    end_ += n + 8;
  }
}

uint32_t Records::BodySizeAt(uint32_t i) const { return WordAt(&data_[starts_[i]]) - 2; }

BodyReader Records::Body(uint32_t i, char kind) const {
  if (KindAt(i) != kind) return BodyReader(nullptr, 0);
  return BodyReader(&data_[starts_[i] + 5], BodySizeAt(i));
}

bool Records::DecodePath(uint32_t i, char kind, const char** path) const {
  BodyReader in = Body(i, kind);
  if (!in.Valid()) return false;
  *path = in.Text();
  return true;
}

bool Records::Has(char kind) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (KindAt(i) == kind) return true;
  }
  return false;
}

}  // namespace journal
