// zlib's inflate of one whole gzip stream into a buffer sized for exactly
// its output: the zlib side of the decoder benchmarks, 64-bit and 32-bit.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace bench {

// True when `in` inflates to exactly out->size() bytes.
inline bool Gunzip(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == out->size();
}

}  // namespace bench
