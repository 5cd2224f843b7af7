#include "tools/sfxpack/packing/block_spool.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "lwc/encoder/lwc_best_stream.h"
#include "lwc/encoder/lwc_encoder.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

// Blocks up to this size are gathered in memory and written at once.
constexpr size_t kGatherBytes = size_t(4) << 20;
// The pieces the blocks are read back in.
constexpr size_t kPieceBytes = size_t(1) << 20;

// The parse items of a large entry, in a scratch file.
class ScratchSpill : public lwc::ItemSpill {
 public:
  explicit ScratchSpill(ScratchFile* file) : file_(file) {}
  bool Append(const uint8_t* data, size_t count) override {
    return file_->Append(data, count, &error_);
  }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t count) override {
    return file_->ReadAt(offset, out, count, &error_);
  }
  const std::string& error() const { return error_; }

 private:
  ScratchFile* file_;
  std::string error_;
};

}  // namespace

bool BlockSpool::Create(const fs::path& beside, std::string* error) {
  beside_ = beside;
  return file_.Create(beside, error);
}

BlockSpool::Result BlockSpool::Pack(size_t index, const package::EntrySpec& spec,
                                    ReadableFile* source, package::SpooledEntry* out,
                                    std::string* error) {
  std::string readError, writeError;
  std::vector<uint8_t> gathered;
  std::unique_lock<lwc::Lock> hold(lock_, std::defer_lock);
  uint64_t start = 0;
  // Takes the spool and writes what was gathered: from then on the block's
  // bytes go straight to the spool.
  auto takeSpool = [&]() {
    hold.lock();
    start = file_.size();
    const bool ok = gathered.empty() || file_.Append(gathered.data(), gathered.size(), &writeError);
    std::vector<uint8_t>().swap(gathered);
    return ok;
  };
  const package::ByteSink sink = [&](const void* data, size_t count) {
    if (!hold.owns_lock() && gathered.size() + count <= kGatherBytes) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      gathered.insert(gathered.end(), p, p + count);
      return true;
    }
    if (!hold.owns_lock() && !takeSpool()) return false;
    return file_.Append(data, count, &writeError);
  };
  const package::ByteReader read = [&](uint64_t offset, uint8_t* to, size_t count) {
    return source->ReadAt(offset, to, count, &readError);
  };
  // A large entry at the Best level keeps its parse's items on disk.
  ScratchFile itemFile;
  std::unique_ptr<ScratchSpill> spill;
  if (spec.compression == package::Compression::Best && source->size() > lwc::kBestSegment) {
    if (!itemFile.Create(beside_, &writeError)) {
      *error = writeError;
      return Result::WriteFailed;
    }
    spill = std::make_unique<ScratchSpill>(&itemFile);
  }
  std::string refusal;
  const bool made =
      package::MakeEntryFrom(spec, source->size(), read, sink, out, &refusal, spill.get());
  if (made && !hold.owns_lock() && !takeSpool()) {
    *error = writeError;
    return Result::WriteFailed;
  }
  if (made) {
    offsets_[index] = start;
    return Result::Ok;
  }
  if (!readError.empty()) {
    *error = readError;
    return Result::ReadFailed;
  }
  if (spill && !spill->error().empty()) writeError = spill->error();
  if (!writeError.empty()) {
    *error = writeError;
    return Result::WriteFailed;
  }
  *error = refusal;
  return Result::Refused;
}

package::BlockSource BlockSpool::Blocks(const std::vector<package::SpooledEntry>& entries) {
  return [this, &entries](size_t i, const package::ByteSink& sink) {
    std::vector<uint8_t> piece(
        static_cast<size_t>(std::min<uint64_t>(entries[i].blockBytes, kPieceBytes)));
    std::string error;
    for (uint64_t at = 0; at < entries[i].blockBytes;) {
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(piece.size(), entries[i].blockBytes - at));
      if (!file_.ReadAt(offsets_[i] + at, piece.data(), n, &error) || !sink(piece.data(), n))
        return false;
      at += n;
    }
    return true;
  };
}

}  // namespace sfxpack
