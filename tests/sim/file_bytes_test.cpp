// The simulated files' sparse bytes against a plain string: writes of
// repeated and mixed pieces anywhere (inside, at the end, past it), cuts and
// growths, reads across runs (a write of nothing changes nothing); and a large repeated middle held in little.
#include <gtest/gtest.h>

#include <random>

#include "platform/sim/sim_file_bytes.h"

namespace {

using sim::Bytes;
using sim::FileBytes;

TEST(FileBytes, BehavesAsAPlainStringUnderMixedWritesCutsAndReads) {
  std::mt19937 random(19);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    FileBytes file;
    Bytes model;
    for (int step = 0; step < 60; ++step) {
      const uint64_t offset = model.empty() ? 0 : random() % (model.size() + 5000);
      switch (random() % 4) {
        case 0:
        case 1: {  // a piece of one byte repeated, long enough to be a run, or short
          const size_t count = random() % 2 ? FileBytes::kFillPiece + random() % 9000 : random() % 50;
          const Bytes piece(count, static_cast<char>('a' + random() % 3));
          file.Write(offset, piece.data(), piece.size());
          if (count != 0 && model.size() < offset + count) model.resize(offset + count, '\0');
          if (count != 0) model.replace(offset, count, piece);
          break;
        }
        case 2: {  // mixed bytes
          Bytes piece(random() % 7000, '\0');
          for (char& c : piece) c = static_cast<char>(random());
          file.Write(offset, piece.data(), piece.size());
          if (!piece.empty() && model.size() < offset + piece.size()) {
            model.resize(offset + piece.size(), '\0');
          }
          if (!piece.empty()) model.replace(offset, piece.size(), piece);
          break;
        }
        default: {  // cut or grow
          const uint64_t length = random() % (model.size() + 6000);
          file.resize(length);
          model.resize(length, '\0');
          break;
        }
      }
      ASSERT_EQ(file.size(), model.size());
      if (!model.empty()) {
        const uint64_t at = random() % model.size();
        const size_t count = random() % (model.size() - at + 1);
        Bytes read(count, '\xEE');
        file.Read(at, &read[0], count);
        ASSERT_EQ(read, model.substr(at, count));
      }
    }
    EXPECT_EQ(file.Whole(), model);
  }
}

TEST(FileBytes, ARepeatedMiddleOfHundredsOfMegabytesReadsBack) {
  FileBytes file(Bytes("head"));
  const uint64_t middle = uint64_t(300) << 20;
  const Bytes piece(256 * 1024, 'Z');
  for (uint64_t at = 4; at < 4 + middle; at += piece.size()) file.Write(at, piece.data(), piece.size());
  file.Write(file.size(), "tail", 4);
  EXPECT_EQ(file.size(), 8 + middle);
  char edge[8];
  file.Read(middle, edge, sizeof edge);
  EXPECT_EQ(Bytes(edge, sizeof edge), "ZZZZtail");
  file.Read(0, edge, sizeof edge);
  EXPECT_EQ(Bytes(edge, sizeof edge), "headZZZZ");
}

}  // namespace
