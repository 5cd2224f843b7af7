#include "package/lwc_decoder.h"

#include <cstring>

namespace lwc {
namespace {

uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t Load64BE(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap64(v);
#endif
}

// MSB-first bit reader over a byte array that may be read 8 bytes at a time
// at `p`. `buf` holds the next bits of the stream at its top; `cnt` of them
// are valid, and the first bit of the byte at `p` sits at position `cnt`.
// Bits below `cnt` are either zero or already the stream's own, so a refill
// can OR the next eight bytes in without masking.
struct BitReader {
  const uint8_t* p;
  uint64_t buf;
  unsigned cnt;

  inline void Refill() {
    buf |= Load64BE(p) >> cnt;
    p += (63 - cnt) >> 3;
    cnt |= 56;
  }
  inline void Consume(unsigned n) {
    buf <<= n;
    cnt -= n;
  }
};

// Reads one value of the number code. A prefix of 32 or more one bits
// stands for 2^33 - 2 or more, more than any index or length a block can
// hold, so it is refused before its bits are taken. Reads at most two
// refills' worth of bytes.
__attribute__((always_inline)) inline bool ReadValue(BitReader& r, uint64_t* value) {
  r.Refill();
  unsigned ones = static_cast<unsigned>(__builtin_clzll(~r.buf | 1));
  if (ones > 31) return false;
  unsigned k = ones + 1;
  uint64_t low;
  if (2 * k <= r.cnt) {
    low = (r.buf << k) >> (64 - k);
    r.Consume(2 * k);
  } else {
    r.Consume(k);
    r.Refill();
    low = r.buf >> (64 - k);
    r.Consume(k);
  }
  *value = (uint64_t(1) << k) - 2 + low;
  return true;
}

// Appends a match of `len` bytes from `dist` bytes back; the caller has
// checked 1 <= dist <= op - out and len <= oend - op. Bytes are copied
// front to back, so a distance shorter than the length repeats the
// pattern. Wide copies are used when the source stays a whole chunk behind
// and the chunk's overshoot still lies inside the buffer.
__attribute__((always_inline)) inline uint8_t* CopyMatch(uint8_t* op, uint8_t* oend, size_t dist, size_t len) {
  const uint8_t* src = op - dist;
  size_t room = static_cast<size_t>(oend - op);
  if (dist >= 16 && room >= len + 16) {
    uint8_t* e = op + len;
    do {
      std::memcpy(op, src, 16);
      op += 16;
      src += 16;
    } while (op < e);
    return e;
  }
  if (dist >= 8 && room >= len + 8) {
    uint8_t* e = op + len;
    do {
      std::memcpy(op, src, 8);
      op += 8;
      src += 8;
    } while (op < e);
    return e;
  }
  if (dist == 1) {
    std::memset(op, *src, len);
    return op + len;
  }
  if (room >= len + 8) {
    // Distance 2 to 7. The copied bytes repeat with period `dist`, so any
    // multiple of it is a period too: double the pattern until it is at
    // least 8 bytes long, then copy in 8-byte chunks from that far back.
    // The doubling writes at most 9 bytes, within len + 8.
    uint8_t* e = op + len;
    size_t gap = dist;
    while (gap < 8) {
      for (size_t i = 0; i < gap; ++i) op[i] = src[i];
      op += gap;
      gap *= 2;
    }
    while (op < e) {
      std::memcpy(op, op - gap, 8);
      op += 8;
    }
    return e;
  }
  for (size_t i = 0; i < len; ++i) op[i] = src[i];
  return op + len;
}

}  // namespace

uint32_t ReadHeader(const uint8_t* block, size_t length, uint32_t* unpackedSize) {
  if (block == nullptr || unpackedSize == nullptr || length == 0) return kBadArgument;
  // A block too short to hold the magic cannot begin with it.
  if (length < 4 || Load32LE(block) != kMagic) return kNotLwc;
  if (length < kHeaderSize) return kBadArgument;
  uint64_t streamLength = Load32LE(block + 8);
  if (uint64_t(length) != streamLength + kHeaderSize) return kBadArgument;
  uint32_t size = Load32LE(block + 4);
  // Every stream decodes at least one item, so nothing decodes to 0 bytes.
  if (size == 0) return kDamaged;
  *unpackedSize = size;
  return kOk;
}

uint32_t DecodeInto(const uint8_t* block, size_t length, uint8_t* out, uint32_t unpackedSize,
                    ProgressFn progress, void* progressContext) {
  uint32_t headerSize = 0;
  uint32_t rc = ReadHeader(block, length, &headerSize);
  if (rc != kOk) return rc;
  if (out == nullptr || headerSize != unpackedSize) return kBadArgument;

  const uint8_t* table = block + kLiteralTableOffset;
  const uint8_t* stream = block + kHeaderSize;
  const uint8_t* streamEnd = block + length;

  uint8_t* op = out;
  uint8_t* const oend = out + unpackedSize;
  uint64_t count = 0;  // 64 bits: one match can be nearly 4 GiB long
  BitReader r{stream, 0, 0};

  // One item; false when the stream is damaged. The reader must have room
  // for four refills (28 bytes and an 8-byte load) past its position.
  auto item = [&]() __attribute__((always_inline)) -> bool {
    uint64_t index;
    if (!ReadValue(r, &index)) return false;
    if (index < 256) {
      *op++ = table[index];
      ++count;
      return true;
    }
    uint64_t dist = index - 256;
    if (dist == 0 || dist > static_cast<uint64_t>(op - out)) return false;
    uint64_t lenCode;
    if (!ReadValue(r, &lenCode)) return false;
    uint64_t len = lenCode + kMinMatch;
    if (len > static_cast<uint64_t>(oend - op)) return false;
    op = CopyMatch(op, oend, static_cast<size_t>(dist), static_cast<size_t>(len));
    count += len;
    return true;
  };
  auto report = [&]() __attribute__((always_inline)) {
    if (count >= kProgressInterval) {
      count = 0;
      if (progress) progress(progressContext);
    }
  };

  // Literal fast path: a prefix of fewer than 7 one bits means an index of
  // at most 253, a literal of at most 14 bits, so after one refill (56 bits
  // or more) three of them can be read before the next. Any other code goes
  // through item(), which refills for itself.
  auto literal = [&]() __attribute__((always_inline)) -> bool {
    unsigned ones = static_cast<unsigned>(__builtin_clzll(~r.buf | 1));
    if (ones >= 7) return false;
    unsigned k = ones + 1;
    uint64_t index = (uint64_t(1) << k) - 2 + ((r.buf << k) >> (64 - k));
    r.Consume(2 * k);
    *op++ = table[index];
    ++count;
    return true;
  };

  // Room for the loop's refill and item()'s four (five refills of at most
  // 7 bytes each, and an 8-byte load).
  constexpr size_t kLookahead = 48;
  while (op < oend && static_cast<size_t>(streamEnd - r.p) >= kLookahead) {
    r.Refill();
    if (literal()) {
      report();
      if (op == oend) break;
      if (literal()) {
        report();
        if (op == oend) break;
        if (literal()) {
          report();
          continue;
        }
      }
    }
    if (!item()) return kDamaged;
    report();
  }
  if (op < oend) {
    // The last bytes of the stream: continue from a zero-padded copy, so
    // that wide loads stay inside memory of our own, and check after each
    // item that it ended within the stream.
    uint8_t tail[kLookahead + 64] = {};
    size_t left = static_cast<size_t>(streamEnd - r.p);
    std::memcpy(tail, r.p, left);
    r.p = tail;
    // Bits taken since the copy began; negative while the bit buffer still
    // holds bits loaded from before it.
    const int64_t limitBits = int64_t(left) * 8;
    while (op < oend) {
      if (!item()) return kDamaged;
      int64_t usedBits = int64_t(r.p - tail) * 8 - int64_t(r.cnt);
      if (usedBits > limitBits) return kDamaged;
      report();
    }
  }
  if (progress) progress(progressContext);
  return kOk;
}

}  // namespace lwc

namespace {

struct ProgressTarget {
  platform::Window window;
  uint32_t message;
};

void SendProgress(void* context) {
  auto* target = static_cast<ProgressTarget*>(context);
  platform::Os().SendMessageA(target->window, target->message, 0, 0);
}

}  // namespace

uint32_t Unpackdatafile(const void* block, uint32_t blockLength, void** outData, uint32_t* outSize,
                        platform::Window progressWindow, uint32_t progressMessage) {
  if (block == nullptr || outData == nullptr || outSize == nullptr || blockLength == 0)
    return lwc::kBadArgument;
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint32_t size = 0;
  uint32_t rc = lwc::ReadHeader(bytes, blockLength, &size);
  if (rc != lwc::kOk) return rc;

  auto* buffer = static_cast<uint8_t*>(platform::Os().HeapAlloc(size));
  if (buffer == nullptr) return lwc::kOutOfMemory;

  ProgressTarget target{progressWindow, progressMessage};
  rc = lwc::DecodeInto(bytes, blockLength, buffer, size,
                       progressWindow != nullptr ? SendProgress : nullptr, &target);
  if (rc != lwc::kOk) {
    platform::Os().HeapFree(buffer);
    return rc;
  }
  *outData = buffer;
  *outSize = size;
  return lwc::kOk;
}

uint32_t Freedatafile(void* data) {
  if (data == nullptr) return lwc::kOk;
  return platform::Os().HeapFree(data) ? lwc::kOk : lwc::kBadArgument;
}
