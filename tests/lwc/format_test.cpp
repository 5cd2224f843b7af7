// The block format and the Unpackdatafile / Freedatafile contract: the
// number code, a hand-made block, the result codes, what a failed call
// leaves behind, and the progress notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/lwc/reference_decoder.h"
#include "package/block_unpack.h"
#include "lwc/lwc_block.h"
#include "lwc/encoder/lwc_bits.h"
#include "lwc/decoder/lwc_decoder.h"
#include "platform/sim/simulated_windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pins the block format from three sides: the encoder's bit writer, the decoder behind
// Unpackdatafile, and the slow reference decoder. Tests build blocks by hand or with BitWriter and
// MakeBlock, then pass them through the Decoder fixture's Unpack, which also checks the out
// parameters and the simulated heap after each call. Notifications extends that fixture to count
// window messages and compare the count with the reference. The last two tests call the
// platform-free functions directly. Bits are numbered from the top of each byte, so expected codes
// can be written as strings in stream order.
std::string BitString(const Bytes& bytes, size_t bits) {
  std::string s;
  for (size_t i = 0; i < bits; ++i) s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

Bytes IdentityTable() {
  Bytes t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

class Decoder : public ::testing::Test {
 protected:
  // The services must point at this test's own simulation before any call to Unpackdatafile, and
  // are reset in TearDown while `os` still exists, so no pointer to a destroyed member remains.
  void SetUp() override { platform::SetServices(&os.Program()); }
  void TearDown() override { platform::SetServices(nullptr); }

  // Runs Unpackdatafile with sentinel out parameters; on failure checks
  // that they kept their values and that nothing stayed allocated.
  uint32_t Unpack(const Bytes& block, Bytes* out = nullptr, platform::Window window = nullptr,
                  uint32_t length = UINT32_MAX) {
    // Arbitrary non-null values: a failed call that cleared or half-filled its out parameters
    // would show, which zeros would hide.
    void* const sentinel = reinterpret_cast<void*>(uintptr_t(0x5A5A5A5A));
    void* data = sentinel;
    uint32_t size = 0xA5A5A5A5u;
    // An empty vector may return a null data(), which would test the null-argument path instead,
    // so a non-null pointer stands in. A length of UINT32_MAX means the whole block; other values
    // let a test lie about the length.
    uint32_t rc = Unpackdatafile(block.empty() ? static_cast<const void*>("") : block.data(),
                                 length == UINT32_MAX ? uint32_t(block.size()) : length, &data,
                                 &size, window, 0x8123);
    if (rc != lwc::kOk) {
      EXPECT_EQ(data, sentinel);
      EXPECT_EQ(size, 0xA5A5A5A5u);
      EXPECT_EQ(os.LiveAllocations(), 0u);
      return rc;
    }
    // On success the output buffer is the one allocation left, and the caller owns it until
    // Freedatafile. The bytes are copied out before it is released.
    EXPECT_EQ(os.LiveAllocations(), 1u);
    if (out) out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    EXPECT_EQ(Freedatafile(data), 0u);
    EXPECT_EQ(os.LiveAllocations(), 0u);
    return rc;
  }

  sim::SimulatedWindows os;
};

TEST(NumberCode, ValuesHaveTheirCodes) {
  // A code is k one bits, a zero, then k + 1 payload bits, counting from 2^(k+1) - 2. So 5 has k =
  // 1 and base 2, giving 10 and 11; 14 opens the class k = 3 with 1110 and 0000. The pairs 5 and
  // 6, 13 and 14, 253 and 254 sit on either side of a class boundary.
  struct {
    uint64_t value;
    const char* bits;
  } cases[] = {
      {0, "00"},         {1, "01"},         {2, "1000"},
      {5, "1011"},       {6, "110000"},     {13, "110111"},
      {254, "1111111000000000"}, {253, "11111101111111"}, {14, "11100000"},
  };
  for (const auto& c : cases) {
    lwc::BitWriter w;
    w.PutValue(c.value);
    // The count is taken before Finish, whose whole bytes may hold padding after the last code.
    size_t n = w.BitCount();
    EXPECT_EQ(n, lwc::ValueBits(c.value)) << c.value;
    EXPECT_EQ(BitString(w.Finish(), n), c.bits) << c.value;
  }
}

// The same values read back by both decoders, as literal indices into an
// identity table.
TEST_F(Decoder, ReadsEachValueCode) {
  const uint64_t values[] = {0, 1, 2, 5, 6, 13, 254, 255, 100, 3};
  lwc::BitWriter w;
  for (uint64_t v : values) w.PutValue(v);
  Bytes table = IdentityTable();
  Bytes block = lwc::MakeBlock(sizeof values / sizeof values[0], table.data(), w.Finish());
  Bytes expected(std::begin(values), std::end(values));
  Bytes out;
  ASSERT_EQ(Unpack(block, &out), 0u);
  EXPECT_EQ(out, expected);
  auto ref = lwc_reference::Decode(block.data(), block.size());
  ASSERT_EQ(ref.code, 0u);
  EXPECT_EQ(ref.data, expected);
}

// Builds 268 header bytes and a 3-byte stream, 00111111 10000000 11000000. The bits 00 give
// literal index 0, which the table maps to 0x41. Next, 11111110 00000011 is 254 + 3 = 257, a match
// at distance 1, and 00 is length 0 + 3. One literal and three copied bytes make the four, in 2 +
// 16 + 2 = 20 bits.
Bytes FourA() {
  Bytes block(271, 0);
  const uint8_t header[] = {0x4C, 0x57, 0x43, 0x1A, 4, 0, 0, 0, 3, 0, 0, 0};
  std::memcpy(block.data(), header, sizeof header);
  block[lwc::kLiteralTableOffset] = 0x41;
  block[lwc::kBlockHeaderSize] = 0x3F;
  block[lwc::kBlockHeaderSize + 1] = 0x80;
  block[lwc::kBlockHeaderSize + 2] = 0xC0;
  return block;
}

TEST_F(Decoder, HandMadeBlockGivesFourBytes41) {
  Bytes block = FourA();
  Bytes out;
  ASSERT_EQ(Unpack(block, &out), 0u);
  EXPECT_EQ(out, Bytes(4, 0x41));
  auto ref = lwc_reference::Decode(block.data(), block.size());
  ASSERT_EQ(ref.code, 0u);
  EXPECT_EQ(ref.data, Bytes(4, 0x41));
  EXPECT_EQ(ref.bitsUsed, 20u);  // the last byte's four low bits stay unread
}

TEST_F(Decoder, DistanceOneRepeatsTheOnlyByte) {
  lwc::BitWriter w;
  w.PutValue(7);        // literal index 7
  w.PutValue(256 + 1);  // distance 1
  // The match covers the 999 bytes after the literal, and lengths are stored less 3, so 996 is
  // written. Its source overlaps its own output, so the copy must read bytes it has just written.
  w.PutValue(1000 - 1 - 3);
  Bytes table = IdentityTable();
  Bytes out;
  ASSERT_EQ(Unpack(lwc::MakeBlock(1000, table.data(), w.Finish()), &out), 0u);
  EXPECT_EQ(out, Bytes(1000, 7));
}

TEST_F(Decoder, ResultCodes) {
  Bytes good = FourA();
  Bytes badMagic = good;
  badMagic[3] = 0x1B;
  Bytes longer = good;
  longer.push_back(0);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes zeroSize = good;
  zeroSize[lwc::kUnpackedSizeOffset] = 0;
  Bytes headerOnlyMagic(good.begin(), good.begin() + 4);
  Bytes headerPart(good.begin(), good.begin() + 100);
  // `inside`: the frame's verdict inside the decoder, where a bad argument
  // and a damaged block have codes of their own; `expected`: the code the
  // block's callers are given.
  struct {
    const char* name;
    const Bytes& block;
    uint32_t length;
    uint32_t inside;
    uint32_t expected;
  } cases[] = {
      {"empty block", good, 0, lwc::kBadArgument, 6},
      {"bad magic", badMagic, UINT32_MAX, lwc::kNotLwc, 3},
      {"one byte longer", longer, UINT32_MAX, lwc::kBadArgument, 6},
      {"one byte shorter", shorter, UINT32_MAX, lwc::kBadArgument, 6},
      {"unpacked size 0", zeroSize, UINT32_MAX, lwc::kDamaged, 6},
      {"magic only", headerOnlyMagic, UINT32_MAX, lwc::kBadArgument, 6},
      {"part of the header", headerPart, UINT32_MAX, lwc::kBadArgument, 6},
      {"three bytes", good, 3, lwc::kNotLwc, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t length = c.length == UINT32_MAX ? uint32_t(c.block.size()) : c.length;
    uint32_t size = 0;
    EXPECT_EQ(lwc::ReadHeader(c.block.data(), length, &size), c.inside);
    EXPECT_EQ(Unpack(c.block, nullptr, nullptr, c.length), c.expected);
    EXPECT_EQ(lwc_reference::Decode(c.block.data(),
                                    c.length == UINT32_MAX ? c.block.size() : c.length)
                  .code,
              c.expected);
  }
  EXPECT_EQ(os.CallCount(sim::Call::VirtualAlloc), 0);
}

TEST_F(Decoder, NullArgumentsGive6) {
  Bytes block = FourA();
  void* data = nullptr;
  uint32_t size = 0;
  // Calls Unpackdatafile directly, because the Unpack helper replaces null pointers with valid
  // ones.
  EXPECT_EQ(Unpackdatafile(nullptr, 271, &data, &size, nullptr, 0), 6u);
  EXPECT_EQ(Unpackdatafile(block.data(), 271, nullptr, &size, nullptr, 0), 6u);
  EXPECT_EQ(Unpackdatafile(block.data(), 271, &data, nullptr, nullptr, 0), 6u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(os.CallCount(sim::Call::VirtualAlloc), 0);
}

TEST_F(Decoder, RefusedAllocationGives2) {
  os.FailCall(sim::Call::VirtualAlloc);
  EXPECT_EQ(Unpack(FourA()), 2u);
  // Clearing the injected fault makes sure the second refusal comes from the small address space.
  os.ClearFaults();
  os.SetAddressSpace(3);
  EXPECT_EQ(Unpack(FourA()), 2u);
}

// Damaged streams: each is refused with 6, the buffer released, the out
// parameters untouched.
TEST_F(Decoder, DamagedStreamsGive6AndReleaseTheBuffer) {
  Bytes table = IdentityTable();
  auto make = [&](uint32_t size, std::initializer_list<uint64_t> values) {
    lwc::BitWriter w;
    for (uint64_t v : values) w.PutValue(v);
    return lwc::MakeBlock(size, table.data(), w.Finish());
  };
  Bytes allOnes = lwc::MakeBlock(10, table.data(), Bytes(64, 0xFF));
  Bytes cut = make(2, {1, 200});  // 2 + 14 bits; drop the second byte
  cut.pop_back();
  cut[lwc::kStreamLengthOffset] -= 1;
  struct {
    const char* name;
    Bytes block;
  } cases[] = {
      {"distance 0", make(5, {1, 256, 0})},
      {"distance beyond the output", make(5, {1, 256 + 2, 0})},
      {"distance at the very start", make(5, {256 + 1, 0})},
      {"match longer than what is missing", make(5, {1, 256 + 1, 2})},
      {"items past the stream's end", make(5, {1, 2})},
      {"stream of zero bytes", lwc::MakeBlock(5, table.data(), Bytes())},
      {"a prefix of one bits without end", allOnes},
      {"literal cut in the middle", cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Inside the decoder the frame passes and the stream is damaged.
    uint32_t size = 0;
    ASSERT_EQ(lwc::ReadHeader(c.block.data(), c.block.size(), &size), lwc::kOk);
    Bytes out(size);
    EXPECT_EQ(lwc::DecodeInto(c.block.data(), c.block.size(), out.data(), size), lwc::kDamaged);
    EXPECT_EQ(Unpack(c.block), 6u);
    EXPECT_EQ(lwc_reference::Decode(c.block.data(), c.block.size()).code, 6u);
  }
  EXPECT_GT(os.CallCount(sim::Call::VirtualFree), 0);
}

// Values at the top of the code's range, as an index and as a length: the
// largest one with 30 leading one bits (2^32 - 3, whose length 2^32 does not
// fit 32 bits) and the smallest with 31 (2^32 - 2). Each is refused, after
// no literals (the per-item path) and after enough of them that the stream
// reaches the main loop.
TEST(DecoderRange, ValuesNearTwoToThe32AreRefusedOnEveryPath) {
  Bytes table = IdentityTable();
  const uint64_t kTop = (uint64_t(1) << 32) - 3;
  struct {
    const char* name;
    std::vector<uint64_t> item;
  } cases[] = {
      {"index 2^32 - 3", {kTop}},
      {"index 2^32 - 2", {kTop + 1}},
      {"length code 2^32 - 4", {256 + 1, kTop - 1}},
      {"length code 2^32 - 3", {256 + 1, kTop}},
      {"length code 2^32 - 2", {256 + 1, kTop + 1}},
  };
  for (uint32_t literals : {1u, 6000u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(literals) + " literals");
      lwc::BitWriter w;
      for (uint32_t i = 0; i < literals; ++i) w.PutValue(250);  // 14 bits each
      for (uint64_t v : c.item) w.PutValue(v);
      // As many literals after it as the output has left, were the item
      // taken for a match of length 0 (enough for the main loop to read
      // the item itself).
      for (int i = 0; i < 400; ++i) w.PutValue(0);
      Bytes block = lwc::MakeBlock(literals + 400, table.data(), w.Finish());
      uint32_t size = 0;
      ASSERT_EQ(lwc::ReadHeader(block.data(), block.size(), &size), lwc::kOk);
      Bytes out(size);
      EXPECT_EQ(lwc::DecodeInto(block.data(), block.size(), out.data(), size), lwc::kDamaged);
      EXPECT_EQ(lwc_reference::Decode(block.data(), block.size()).code, 6u);
    }
  }
}

TEST_F(Decoder, FreedatafileCodes) {
  EXPECT_EQ(Freedatafile(nullptr), 0u);
  int notFromTheHeap = 0;
  // A stack address must be reported as 6, whereas null counts as success.
  EXPECT_EQ(Freedatafile(&notFromTheHeap), 6u);
}

// Blocks of literals of index 0 (two bits each) and matches, decoded with
// a progress window: counts of notifications and their shape.
class Notifications : public Decoder {
 protected:
  size_t Count(const Bytes& block, Bytes* out = nullptr) {
    // Clearing first lets one test call Count several times without adding up earlier messages.
    os.sentMessages.clear();
    platform::Window window = reinterpret_cast<platform::Window>(uintptr_t(0x1234));
    EXPECT_EQ(Unpack(block, out, window), 0u);
    for (const auto& m : os.sentMessages) {
      EXPECT_EQ(m.window, window);
      EXPECT_EQ(m.message, 0x8123u);
      EXPECT_EQ(m.wParam, 0u);
      EXPECT_EQ(m.lParam, 0);
    }
    auto ref = lwc_reference::Decode(block.data(), block.size());
    EXPECT_EQ(ref.notifications, os.sentMessages.size());
    return os.sentMessages.size();
  }
  Bytes Literals(uint32_t n) {
    lwc::BitWriter w;
    for (uint32_t i = 0; i < n; ++i) w.PutValue(0);
    return lwc::MakeBlock(n, IdentityTable().data(), w.Finish());
  }
};

TEST_F(Notifications, OncePer8192BytesAndOnceAtTheEnd) {
  EXPECT_EQ(Count(Literals(1)), 1u);
  EXPECT_EQ(Count(Literals(8191)), 1u);
  EXPECT_EQ(Count(Literals(8192)), 2u);
  EXPECT_EQ(Count(Literals(8193)), 2u);
  EXPECT_EQ(Count(Literals(3 * 8192)), 4u);
  // Streams long enough for the decoders' main loops, whose batches of
  // literals cross the mark inside them (8192 is no multiple of a batch).
  EXPECT_EQ(Count(Literals(5 * 8192)), 6u);
  EXPECT_EQ(Count(Literals(40 * 8192)), 41u);
}

TEST_F(Notifications, ExcessOverTheMarkIsNotCarried) {
  // 8190 literals, then a match of 10 bytes brings the count to 8200: one
  // notification, count back to 0. Another 8190 literals stay below the
  // mark; with the excess of 8 carried they would pass it.
  lwc::BitWriter w;
  for (int i = 0; i < 8190; ++i) w.PutValue(0);
  w.PutValue(256 + 1);
  w.PutValue(10 - 3);
  for (int i = 0; i < 8190; ++i) w.PutValue(0);
  Bytes block = lwc::MakeBlock(8190 + 10 + 8190, IdentityTable().data(), w.Finish());
  Bytes out;
  // One message comes from the match and one from the end. Carrying the excess would make 8 + 8190
  // = 8198, past 8192, and so a third.
  EXPECT_EQ(Count(block, &out), 2u);
  EXPECT_EQ(out, Bytes(8190 + 10 + 8190, 0));
}

TEST_F(Notifications, NoWindowNoMessages) {
  // 20000 bytes pass the mark twice, so messages would be due if a window were given.
  Bytes block = Literals(20000);
  os.sentMessages.clear();
  EXPECT_EQ(Unpack(block), 0u);
  EXPECT_TRUE(os.sentMessages.empty());
}

// The platform-free entry points agree with Unpackdatafile.
TEST(DecoderCore, ReadHeaderAndDecodeInto) {
  Bytes block = FourA();
  uint32_t size = 99;
  ASSERT_EQ(lwc::ReadHeader(block.data(), block.size(), &size), 0u);
  EXPECT_EQ(size, 4u);
  Bytes out(4);
  int calls = 0;
  ASSERT_EQ(lwc::DecodeInto(block.data(), block.size(), out.data(), 4,
                            [](void* c) { ++*static_cast<int*>(c); }, &calls),
            0u);
  EXPECT_EQ(out, Bytes(4, 0x41));
  EXPECT_EQ(calls, 1);
  // A stream that does not end at the size given is damaged.
  EXPECT_EQ(lwc::DecodeInto(block.data(), block.size(), out.data(), 3), lwc::kDamaged);
  uint32_t untouched = 77;
  EXPECT_EQ(lwc::ReadHeader(block.data(), 270, &untouched), lwc::kBadArgument);
  EXPECT_EQ(untouched, 77u);
}

// The block header's layout, pinned byte for byte: the one writer and the
// one reader of the header agree with a header written out by hand.
TEST(BlockLayout, HeaderIsWrittenAndReadAtItsNamedOffsets) {
  const uint8_t byHand[] = {0x4C, 0x57, 0x43, 0x1A, 0x04, 0x03, 0x02, 0x01, 0x03, 0, 0, 0};
  Bytes table = IdentityTable();
  Bytes header(lwc::kBlockHeaderSize, 0xEE);
  lwc::WriteBlockHeader(header.data(), 0x01020304u, 3, table.data());
  EXPECT_EQ(Bytes(header.begin(), header.begin() + lwc::kLiteralTableOffset),
            Bytes(byHand, byHand + sizeof byHand));
  EXPECT_EQ(Bytes(header.begin() + lwc::kLiteralTableOffset, header.end()), table);

  const lwc::BlockFields fields = lwc::ReadBlockFields(header.data());
  EXPECT_EQ(fields.magic, lwc::kMagic);
  EXPECT_EQ(fields.unpackedSize, 0x01020304u);
  EXPECT_EQ(fields.streamLength, 3u);
}

}  // namespace
