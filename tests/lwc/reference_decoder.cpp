#include "tests/lwc/reference_decoder.h"

#include "lwc/lwc_block.h"

namespace lwc_reference {
namespace {

uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Reader {
  const uint8_t* block;
  size_t end;       // one past the stream's last byte
  size_t next;      // the next byte to load
  uint8_t current = 0;
  int bitsLeft = 0;

  bool ReadBits(unsigned n, uint64_t* out) {
    uint64_t result = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (bitsLeft == 0) {
        if (next >= end) return false;  // past the stream's end
        current = block[next++];
        bitsLeft = 8;
      }
      unsigned bit = current >> 7;
      current = static_cast<uint8_t>(current << 1);
      --bitsLeft;
      result = result * 2 + bit;
    }
    *out = result;
    return true;
  }

  bool ReadNumber(uint64_t* value) {
    uint64_t a = 0;
    unsigned k = 0;
    for (;;) {
      uint64_t bit;
      if (!ReadBits(1, &bit)) return false;
      a = 2 * a + bit;
      ++k;
      if (bit == 0) break;
      // 32 one bits already mean a value of at least 2^33 - 2, beyond any
      // index or length a block can use.
      if (k >= 32) return false;
    }
    uint64_t r;
    if (!ReadBits(k, &r)) return false;
    *value = a + r;
    return true;
  }
};

}  // namespace

Result Decode(const uint8_t* block, size_t length) {
  Result res;
  if (block == nullptr || length == 0) {
    res.code = 6;
    return res;
  }
  if (length < 4 || Read32(block + lwc::kMagicOffset) != lwc::kMagic) {
    res.code = 3;
    return res;
  }
  if (length < lwc::kBlockHeaderSize ||
      uint64_t(length) != uint64_t(Read32(block + lwc::kStreamLengthOffset)) + lwc::kBlockHeaderSize) {
    res.code = 6;
    return res;
  }
  uint32_t unpacked = Read32(block + lwc::kUnpackedSizeOffset);
  if (unpacked == 0) {
    res.code = 6;
    return res;
  }
  const uint8_t* table = block + lwc::kLiteralTableOffset;
  Reader reader{block, length, lwc::kBlockHeaderSize};
  std::vector<uint8_t> out;
  out.reserve(unpacked);
  uint64_t remaining = unpacked;
  uint64_t count = 0;
  do {
    uint64_t index;
    if (!reader.ReadNumber(&index)) {
      res.code = 6;
      return res;
    }
    if (index < 256) {
      out.push_back(table[index]);
      remaining -= 1;
      count += 1;
    } else {
      uint64_t distance = index - 256;
      if (distance == 0 || distance > out.size()) {
        res.code = 6;
        return res;
      }
      uint64_t lengthValue;
      if (!reader.ReadNumber(&lengthValue)) {
        res.code = 6;
        return res;
      }
      uint64_t matchLength = lengthValue + 3;
      if (matchLength > remaining) {
        res.code = 6;
        return res;
      }
      for (uint64_t i = 0; i < matchLength; ++i) out.push_back(out[out.size() - distance]);
      remaining -= matchLength;
      count += matchLength;
    }
    if (count >= 8192) {
      count = 0;
      ++res.notifications;
    }
  } while (remaining != 0);
  ++res.notifications;
  res.bitsUsed = uint64_t(reader.next - lwc::kBlockHeaderSize) * 8 - uint64_t(reader.bitsLeft);
  res.data = std::move(out);
  res.code = 0;
  return res;
}

}  // namespace lwc_reference
