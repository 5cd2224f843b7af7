// The Best level read piece by piece: the same block as the level over an
// input in memory, reads that stay within a window and a segment, and
// every failure of a read, the spill or the writer reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "lwc/encoder/lwc_best_stream.h"
#include "lwc/encoder/lwc_encoder.h"
#include "tests/lwc/codec_data.h"
#include "tests/lwc/reference_decoder.h"

namespace {

using codec_data::Bytes;

// An input of several segments: text, records, a run over a segment's
// edge and copies from near and far.
Bytes ManySegments() {
  using namespace codec_data;
  Bytes data = Text(200000, 71);
  Bytes records = Records(150000, 72);
  data.insert(data.end(), records.begin(), records.end());
  data.insert(data.end(), 90000, 0x5C);
  // Copies of earlier bytes from near and from beyond one segment.
  for (const auto& [distance, length] : {std::pair<size_t, size_t>{50000, 4000}, {180000, 30000}}) {
    const size_t from = data.size() - distance;
    for (size_t j = 0; j < length; ++j) data.push_back(data[from + j]);
  }
  return data;
}

// A reader over `data` that keeps what was asked of it.
struct CountingReader {
  const Bytes* data;
  size_t largest = 0;
  int reads = 0;
  int failAt = -1;  // the read that fails, counted from 0
  lwc::ReadInput Function() {
    return [this](uint64_t offset, uint8_t* out, size_t count) {
      if (reads++ == failAt) return false;
      EXPECT_LE(offset + count, data->size());
      largest = std::max(largest, count);
      std::memcpy(out, data->data() + offset, count);
      return true;
    };
  }
};

class FailingSpill : public lwc::ItemSpill {
 public:
  explicit FailingSpill(bool failAppend) : failAppend_(failAppend) {}
  bool Append(const uint8_t* data, size_t count) override {
    return !failAppend_ && inner_.Append(data, count);
  }
  bool ReadAt(uint64_t, uint8_t*, size_t) override { return false; }

 private:
  bool failAppend_;
  lwc::MemorySpill inner_;
};

Bytes WriteAll(lwc::BestStream* stream, bool* ok) {
  Bytes block;
  *ok = stream->Write([&block](const uint8_t* p, size_t n) {
    block.insert(block.end(), p, p + n);
    return true;
  });
  return block;
}

TEST(BestStream, GivesTheBlockOfTheLevelWithReadsBoundedByWindowAndSegment) {
  const Bytes data = ManySegments();
  const lwc::BestShape shape{60000, 100000};
  struct Case {
    unsigned threads;
    lwc::BestShape shape;
  };
  for (const Case& c : {Case{1, shape}, Case{8, shape}, Case{1, {60000, data.size()}}}) {
    CountingReader reader{&data};
    lwc::BestStream stream(data.size(), reader.Function(), c.threads, c.shape);
    ASSERT_TRUE(stream.Parse());
    bool ok = false;
    const Bytes block = WriteAll(&stream, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(block.size(), stream.BlockSize());
    EXPECT_TRUE(block == lwc::CompressBest(data.data(), data.size(), c.shape, c.threads));
    const lwc_reference::Result decoded = lwc_reference::Decode(block.data(), block.size());
    EXPECT_EQ(decoded.code, 0u);
    EXPECT_TRUE(decoded.data == data);
    // One segment is read whole; several never more than a window and a
    // segment at once.
    if (c.shape.segment < data.size())
      EXPECT_LE(reader.largest, c.shape.window + c.shape.segment);
    else
      EXPECT_EQ(reader.largest, data.size());
  }
}

TEST(BestStream, ReportsAFailedReadSpillOrWrite) {
  const Bytes data = ManySegments();
  const lwc::BestShape shape{60000, 100000};
  // The number of reads of a whole run, then each one failing in turn.
  CountingReader all{&data};
  {
    lwc::BestStream stream(data.size(), all.Function(), 1, shape);
    ASSERT_TRUE(stream.Parse());
    bool ok = false;
    WriteAll(&stream, &ok);
    ASSERT_TRUE(ok);
  }
  for (int n = 0; n < all.reads; ++n) {
    CountingReader reader{&data};
    reader.failAt = n;
    lwc::BestStream stream(data.size(), reader.Function(), 1, shape);
    bool ok = stream.Parse();
    if (ok) WriteAll(&stream, &ok);
    EXPECT_FALSE(ok) << "read " << n;
  }
  for (bool failAppend : {true, false}) {
    CountingReader reader{&data};
    FailingSpill spill(failAppend);
    lwc::BestStream stream(data.size(), reader.Function(), 1, shape, &spill);
    bool ok = stream.Parse();
    EXPECT_EQ(ok, !failAppend);
    if (ok) WriteAll(&stream, &ok);
    EXPECT_FALSE(ok);
  }
  // A writer that refuses the bytes after the header.
  CountingReader reader{&data};
  lwc::BestStream stream(data.size(), reader.Function(), 1, shape);
  ASSERT_TRUE(stream.Parse());
  int calls = 0;
  EXPECT_FALSE(stream.Write([&calls](const uint8_t*, size_t) { return calls++ == 0; }));
  // No block for an empty input.
  lwc::BestStream empty(0, reader.Function());
  EXPECT_FALSE(empty.Parse());
  EXPECT_EQ(empty.BlockSize(), 0u);
}

}  // namespace
