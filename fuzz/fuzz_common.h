// Shared by the codec fuzz targets: decodes a block with the fast decoder
// and the bit-at-a-time reference and stops the run on any disagreement.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/lwc/reference_decoder.h"
#include "lwc/decoder/lwc_decoder.h"

namespace fuzz {

// Output sizes above this are not decoded (the fuzzer's memory limit);
// both decoders are still asked for the header's verdict.
constexpr uint32_t kMaxOutput = 1u << 22;

inline void Fail(const char* what) {
  std::fprintf(stderr, "codec fuzz: %s\n", what);
  std::abort();
}

// Returns the fast decoder's code after checking it against the reference.
inline uint32_t DecodeBoth(const uint8_t* block, size_t length, std::vector<uint8_t>* out) {
  uint32_t size = 0;
  uint32_t code = lwc::ReadHeader(block, length, &size);
  if (code != lwc::kOk) {
    if (lwc_reference::Decode(block, length).code != lwc::ResultCode(code))
      Fail("header verdicts differ");
    return code;
  }
  if (size > kMaxOutput) return code;
  out->assign(size, 0);
  uint32_t calls = 0;
  code = lwc::DecodeInto(block, length, out->data(), size,
                         [](void* c) { ++*static_cast<uint32_t*>(c); }, &calls);
  lwc_reference::Result ref = lwc_reference::Decode(block, length);
  if (ref.code != lwc::ResultCode(code)) Fail("result codes differ");
  if (code == lwc::kOk) {
    if (ref.data != *out) Fail("decoded bytes differ");
    if (ref.notifications != calls) Fail("progress calls differ");
  }
  return code;
}

}  // namespace fuzz
