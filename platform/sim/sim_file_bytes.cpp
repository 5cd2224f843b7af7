#include "platform/sim/sim_file_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sim {

FileBytes::FileBytes(const Bytes& bytes) {
  if (!bytes.empty()) runs_.push_back(Run{bytes.size(), false, 0, bytes});
  size_ = bytes.size();
}

void FileBytes::clear() {
  runs_.clear();
  size_ = 0;
}

void FileBytes::resize(uint64_t length) {
  if (length > size_) {
    Fill(size_, '\0', length - size_);
  } else if (length < size_) {
    runs_ = Slice(0, length);
    size_ = length;
  }
}

void FileBytes::Append(std::vector<Run>& runs, Run run) {
  if (run.length == 0) return;
  if (!runs.empty()) {
    Run& last = runs.back();
    if (last.repeated && run.repeated && last.byte == run.byte) {
      last.length += run.length;
      return;
    }
    if (!last.repeated && !run.repeated) {
      last.bytes += run.bytes;
      last.length += run.length;
      return;
    }
  }
  runs.push_back(std::move(run));
}

std::vector<FileBytes::Run> FileBytes::Slice(uint64_t from, uint64_t to) const {
  std::vector<Run> out;
  uint64_t start = 0;
  for (const Run& r : runs_) {
    const uint64_t end = start + r.length;
    const uint64_t a = std::max(start, from), b = std::min(end, to);
    if (a < b) {
      if (a == start && b == end) {
        Append(out, r);
      } else if (r.repeated) {
        Append(out, Run{b - a, true, r.byte, Bytes()});
      } else {
        Append(out, Run{b - a, false, 0, r.bytes.substr(a - start, b - a)});
      }
    }
    start = end;
    if (start >= to) break;
  }
  return out;
}

void FileBytes::Put(uint64_t offset, Run run) {
  if (offset > size_) Put(size_, Run{offset - size_, true, '\0', Bytes()});
  const uint64_t end = offset + run.length;
  if (offset == size_) {  // the usual case: the file grows at its end
    Append(runs_, std::move(run));
    size_ = end;
    return;
  }
  std::vector<Run> runs = Slice(0, offset);
  Append(runs, std::move(run));
  if (end < size_) {
    for (Run& r : Slice(end, size_)) Append(runs, std::move(r));
  }
  runs_ = std::move(runs);
  size_ = std::max(size_, end);
}

void FileBytes::Write(uint64_t offset, const void* in, size_t count) {
  if (count == 0) return;
  const char* bytes = static_cast<const char*>(in);
  const bool repeated =
      count >= kFillPiece && std::memcmp(bytes, bytes + 1, count - 1) == 0;
  if (repeated) {
    Put(offset, Run{count, true, bytes[0], Bytes()});
  } else {
    Put(offset, Run{count, false, 0, Bytes(bytes, count)});
  }
}

void FileBytes::Fill(uint64_t offset, char byte, uint64_t count) {
  if (count != 0) Put(offset, Run{count, true, byte, Bytes()});
}

void FileBytes::Read(uint64_t offset, void* out, size_t count) const {
  char* to = static_cast<char*>(out);
  uint64_t start = 0;
  for (const Run& r : runs_) {
    if (count == 0) return;
    const uint64_t end = start + r.length;
    if (offset < end) {
      const uint64_t from = offset - start;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, r.length - from));
      if (r.repeated) {
        std::memset(to, r.byte, n);
      } else {
        std::memcpy(to, r.bytes.data() + from, n);
      }
      to += n;
      offset += n;
      count -= n;
    }
    start = end;
  }
}

Bytes FileBytes::Whole() const {
  Bytes out;
  out.reserve(static_cast<size_t>(size_));
  for (const Run& r : runs_) {
    if (r.repeated) {
      out.append(static_cast<size_t>(r.length), r.byte);
    } else {
      out += r.bytes;
    }
  }
  return out;
}

}  // namespace sim
