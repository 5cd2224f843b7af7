// The CRC-32 of the integrity record: known values, continuation, and
// agreement with the bit-at-a-time definition on random lengths, alignments
// and split points. Built twice: with the tools' form (package_tests) and
// with the installer stub's small form (crc32_small_tests), where both of
// its step widths are checked whatever this machine's processor chooses.
#include "package/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using package::Crc32;

// The definition, one bit at a time: no table, nothing shared with the
// forms under test.
uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// Every form this binary has: the tools' Crc32, or the small form's Crc32
// and both of its step widths.
struct Form {
  const char* name;
  uint32_t (*crc)(uint32_t, const void*, size_t);
};

std::vector<Form> Forms() {
  std::vector<Form> forms{{"Crc32", Crc32}};
#if defined(CRC32_SMALL)
  forms.push_back({"8 bytes a step", [](uint32_t crc, const void* data, size_t size) {
                     return package::Crc32InSteps(crc, data, size, 8);
                   }});
  forms.push_back({"1 byte a step", [](uint32_t crc, const void* data, size_t size) {
                     return package::Crc32InSteps(crc, data, size, 1);
                   }});
#endif
  return forms;
}

TEST(Crc32, KnownValuesAndContinuation) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(form.crc(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(form.crc(0, nullptr, 0), 0u);
    EXPECT_EQ(form.crc(0, "a", 1), 0xE8B7BE43u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(form.crc(0, text.data(), text.size()), 0x414FA339u);
    // Any split, any alignment: the same CRC.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(form.crc(form.crc(0, text.data(), cut), text.data() + cut, text.size() - cut),
                0x414FA339u);
    }
  }
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionOnRandomLengthsAlignmentsAndSplits) {
  std::mt19937 random(20261218);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // Every length up to 80 (each tail of every step width), then random
  // ones up to 64 KiB, each at a random offset (any alignment) and with a
  // random starting CRC, whole and split in two at a random point.
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (int i = 0; i < 200; ++i) lengths.push_back(random() % 65536);
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    for (size_t length : lengths) {
      const size_t offset = random() % (bytes.size() - length + 1);
      const uint8_t* at = bytes.data() + offset;
      const uint32_t start = (random() % 4 == 0) ? 0u : static_cast<uint32_t>(random());
      const uint32_t expected = BitwiseCrc32(start, at, length);
      SCOPED_TRACE("length " + std::to_string(length) + " at offset " + std::to_string(offset));
      ASSERT_EQ(form.crc(start, at, length), expected);
      const size_t cut = length == 0 ? 0 : random() % (length + 1);
      ASSERT_EQ(form.crc(form.crc(start, at, cut), at + cut, length - cut), expected);
    }
  }
}

#if defined(CRC32_SMALL)
TEST(Crc32, TheSmallFormChoosesEightBytesAStepOrOne) {
  const unsigned step = package::Crc32StepBytes();
  EXPECT_TRUE(step == 8 || step == 1) << step;
  EXPECT_EQ(package::Crc32StepBytes(), step);  // chosen once
}
#endif

}  // namespace
