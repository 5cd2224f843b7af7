// A simulated file's bytes, held sparsely: runs of bytes as they are and
// runs of one byte repeated, so that a test can install entries of
// hundreds of megabytes whose middle is one byte over and over without the
// machine holding them. Writes of a piece that is one byte repeated (at
// least kFillPiece of it) become such runs; everything else is kept as
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::string;

class FileBytes {
 public:
  static constexpr uint64_t kFillPiece = 4096;

  FileBytes() = default;
  FileBytes(const Bytes& bytes);  // NOLINT: a file holds what it is given

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Cuts the file at `length`, or makes it longer with zero bytes.
  void resize(uint64_t length);
  // Copies `count` bytes at `offset` (inside the file) to `out`.
  void Read(uint64_t offset, void* out, size_t count) const;
  // Writes `count` bytes at `offset`, making the file longer as needed
  // (with zero bytes between its end and `offset`).
  void Write(uint64_t offset, const void* in, size_t count);
  // Writes `count` copies of `byte` at `offset`, as one run.
  void Fill(uint64_t offset, char byte, uint64_t count);
  // All the bytes, in one string.
  Bytes Whole() const;

 private:
  struct Run {
    uint64_t length = 0;
    bool repeated = false;  // `length` copies of `byte`; else `bytes`
    char byte = 0;
    Bytes bytes;
  };
  // The runs that cover [from, to), cut at both ends.
  std::vector<Run> Slice(uint64_t from, uint64_t to) const;
  // Replaces [offset, offset + run.length) by `run`.
  void Put(uint64_t offset, Run run);
  // Appends `run`, merged with the last run where both are alike.
  static void Append(std::vector<Run>& runs, Run run);

  std::vector<Run> runs_;
  uint64_t size_ = 0;
};

}  // namespace sim
