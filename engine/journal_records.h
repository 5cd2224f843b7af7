// The run's journal as bytes: the records one after the other, each
//   u32 n, the length of what follows up to the check
//   u8 kind, then the body, then a NUL (n bytes in all)
//   u32 CRC-32 of the n + 4 bytes before it
// so that a journal cut short (by the kill itself) is read up to its last
// whole record. Texts in a body end with a NUL; paths are full paths.
//
// Each kind is one struct below, its fields in the order of its body, with
// its encoding and its decoding side by side:
//   B  RunRecord       the run: target folder, host product key, uninstall
//                      log (may be empty), install-marker key under
//                      HKEY_CURRENT_USER, the marker's value name (both
//                      empty without a marker)
//   D  FolderRecord    a folder about to be created
//   F  FileRecord      a file about to be created where there was none
//   S  SetAsideRecord  a host file about to be set aside: the original,
//                      then its copy (the file the run makes in the
//                      original's place comes with it)
//   M  MarkerRecord    the marker about to be written: u8 1 when it had a
//                      value, u32 its type, its data
//   L  LogRecord       the log about to be changed: u32 its attributes,
//                      u32 its length (kNoLength before the length is read)
//   C  CommitRecord    the run is complete: the log holds its lines; the
//                      copies go. It carries the marker's new value as M
//                      holds the old one (u8 1, u32 its type, its data),
//                      or nothing where the run wrote no marker, so that
//                      completing the run writes the marker again
//   R  RetryRecord     a recovery that could not finish everything
#pragma once

#include <cstdint>
#include <memory>

#include "kit/cfile.h"
#include "kit/cstring.h"

namespace journal {

constexpr uint32_t kNoLength = 0xFFFFFFFFu;

enum Kind : char {
  kRun = 'B',
  kFolder = 'D',
  kFile = 'F',
  kSetAside = 'S',
  kMarker = 'M',
  kLog = 'L',
  kCommit = 'C',
  kRetry = 'R',
};

// A record under construction: texts with their NULs, words little-endian.
class Record {
 public:
  explicit Record(char kind);
  Record& Text(const char* text);
  Record& Word(uint32_t value);
  Record& Bytes(const char* data, int size);
  // The record as it is written: its length in front, the final NUL and
  // the check added.
  const CString& Finish();

 private:
  CString bytes_;
};

// A record's body as it is read, field by field. The record's final NUL
// follows the body, so every text in it ends inside the record; a field
// looked for past the body's end is missing: an empty text, a word that
// fails.
class BodyReader {
 public:
  BodyReader(const char* body, uint32_t size) : at_(body), end_(body + size) {}
  // A reader of no record (Records::Body for a record of another kind).
  bool Valid() const { return at_ != nullptr; }
  const char* Text();
  bool Word(uint32_t* value);
  // What is left of the body.
  const char* Rest(uint32_t* size) const;

 private:
  const char* at_;
  const char* end_;
};

struct RunRecord {
  static constexpr Kind kKind = kRun;
  const char* folder;
  const char* hostKey;
  const char* logPath;
  const char* markerKeyPath;
  const char* markerName;
  void EncodeTo(Record& out) const {
    out.Text(folder).Text(hostKey).Text(logPath).Text(markerKeyPath).Text(markerName);
  }
  // A run record without its later texts reads them as empty.
  bool DecodeFrom(BodyReader& in) {
    folder = in.Text();
    hostKey = in.Text();
    logPath = in.Text();
    markerKeyPath = in.Text();
    markerName = in.Text();
    return true;
  }
};

// A record of one full path: D and F.
template <Kind K>
struct PathRecord {
  static constexpr Kind kKind = K;
  const char* path;
  void EncodeTo(Record& out) const { out.Text(path); }
  bool DecodeFrom(BodyReader& in) {
    path = in.Text();
    return true;
  }
};
using FolderRecord = PathRecord<kFolder>;
using FileRecord = PathRecord<kFile>;

struct SetAsideRecord {
  static constexpr Kind kKind = kSetAside;
  const char* original;
  const char* copy;
  void EncodeTo(Record& out) const { out.Text(original).Text(copy); }
  bool DecodeFrom(BodyReader& in) {
    original = in.Text();
    copy = in.Text();
    return true;
  }
};

struct MarkerRecord {
  static constexpr Kind kKind = kMarker;
  bool hadValue;
  uint32_t type;
  const char* data;  // bytes, NULs included
  uint32_t size;
  void EncodeTo(Record& out) const {
    out.Bytes(hadValue ? "\1" : "", 1).Word(type).Bytes(data, static_cast<int>(size));
  }
  bool DecodeFrom(BodyReader& in) {
    uint32_t rest = 0;
    const char* body = in.Rest(&rest);
    if (rest < 5) return false;
    hadValue = body[0] != 0;
    BodyReader words(body + 1, rest - 1);
    words.Word(&type);
    data = words.Rest(&size);
    return true;
  }
};

struct LogRecord {
  static constexpr Kind kKind = kLog;
  uint32_t attributes;
  uint32_t length;
  void EncodeTo(Record& out) const { out.Word(attributes).Word(length); }
  bool DecodeFrom(BodyReader& in) { return in.Word(&attributes) && in.Word(&length); }
};

struct CommitRecord {
  static constexpr Kind kKind = kCommit;
  bool markerWritten = false;
  uint32_t type = 0;
  const char* data = "";  // bytes, NULs included
  uint32_t size = 0;
  void EncodeTo(Record& out) const {
    if (markerWritten) out.Bytes("\1", 1).Word(type).Bytes(data, static_cast<int>(size));
  }
  // A commit without the marker's value (or of a run that wrote none)
  // writes nothing again.
  bool DecodeFrom(BodyReader& in) {
    uint32_t rest = 0;
    const char* body = in.Rest(&rest);
    markerWritten = rest >= 5 && body[0] == 1;
    if (!markerWritten) return true;
    BodyReader words(body + 1, rest - 1);
    words.Word(&type);
    data = words.Rest(&size);
    return true;
  }
};

template <Kind K>
struct MarkRecord {
  static constexpr Kind kKind = K;
  void EncodeTo(Record&) const {}
  bool DecodeFrom(BodyReader&) { return true; }
};
using RetryRecord = MarkRecord<kRetry>;

// A journal's whole records, in order, up to the first that is cut or
// damaged.
class Records {
 public:
  // Reads all of `file`; false when it cannot be read.
  bool Read(CFile& file);
  // Takes the records of `bytes` (what a run wrote).
  bool Take(const CString& bytes);
  uint32_t Size() const { return size_; }
  uint32_t Count() const { return count_; }
  char KindAt(uint32_t i) const { return data_[starts_[i] + 4]; }
  // Record i as its struct; false when it is of another kind or its body
  // lacks a field.
  template <class T>
  bool Decode(uint32_t i, T* out) const {
    BodyReader in = Body(i, T::kKind);
    return in.Valid() && out->DecodeFrom(in);
  }
  // The records of one path, whatever their kind, through one function.
  template <Kind K>
  bool Decode(uint32_t i, PathRecord<K>* out) const {
    return DecodePath(i, K, &out->path);
  }
  bool Has(char kind) const;
  // Where the last whole record ends (0 without one).
  uint32_t End() const { return end_; }

 private:
  bool Allocate(uint32_t size);
  // A reader of record i's body when the record is of `kind`, else one that
  // is not Valid (one function for every kind's Decode).
  BodyReader Body(uint32_t i, char kind) const;
  bool DecodePath(uint32_t i, char kind, const char** path) const;
  void Scan();
  // The length of the body, without the record's final NUL.
  uint32_t BodySizeAt(uint32_t i) const;

  std::unique_ptr<char[]> data_;
  std::unique_ptr<uint32_t[]> starts_;
  uint32_t size_ = 0;
  uint32_t count_ = 0;
  uint32_t end_ = 0;
};

// A typed record as it is written.
template <class T>
Record Encode(const T& typed) {
  Record out(T::kKind);
  typed.EncodeTo(out);
  return out;
}

}  // namespace journal
