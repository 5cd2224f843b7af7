// A job ready to run on a simulated machine: a small installer file with a
// package of hand-made entries, the job's head filled as the package reader
// leaves it, a target folder, and optionally a marker key and an uninstall
// log. A progress view that records every report, and can look at the disk
// while the run goes on.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "lwc/lwc_block.h"
#include "package/records.h"
#include "platform/sim/simulated_windows.h"
#include "support/install_job_setup.h"
#include "support/package_builder.h"

namespace run_test {

using sim::Bytes;

struct Entry {
  std::string path;
  sim::FileBytes block;
  uint32_t size = 0;
  uint32_t flags = 0;
};

inline Entry Stored(const std::string& path, const sim::FileBytes& data) {
  return Entry{path, data, static_cast<uint32_t>(data.size()), 0};
}
inline Entry Stored(const std::string& path, const Bytes& data) {
  return Stored(path, sim::FileBytes(data));
}
inline Entry Packed(const std::string& path, const Bytes& block, uint32_t sizeField) {
  return Entry{path, block, sizeField, 0};
}
inline Entry Skipped(const std::string& path, const Bytes& data) {
  return Entry{path, data, static_cast<uint32_t>(data.size()), package::kSkipFlag};
}

// An LWC block: header, literal table and stream. `literals` fills the
// table from index 0; the rest is zero.
inline Bytes LwcBlock(uint32_t unpackedSize, const Bytes& literals, const Bytes& stream) {
  uint8_t table[lwc::kLiteralTableSize] = {};
  std::memcpy(table, literals.data(), literals.size());
  Bytes b(lwc::kBlockHeaderSize, '\0');
  lwc::WriteBlockHeader(reinterpret_cast<uint8_t*>(&b[0]), unpackedSize,
                        static_cast<uint32_t>(stream.size()), table);
  return b + stream;
}

// Appends `bytes` to `file` a megabyte at a time, so that runs of one
// repeated byte stay runs.
inline void AppendBytes(sim::FileBytes* file, const sim::FileBytes& bytes) {
  Bytes piece;
  for (uint64_t at = 0; at < bytes.size(); at += piece.size()) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(bytes.size() - at, 1u << 20)));
    bytes.Read(at, &piece[0], piece.size());
    file->Write(file->size(), piece.data(), piece.size());
  }
}

// Four bytes 41: a literal of index 0, a match of distance 1 and length 3.
inline Bytes FourA() { return LwcBlock(4, "A", Bytes("\x3F\x80\xC0", 3)); }


const char kPackagePath[] = "C:\\Setup\\setup.exe";
const char kMarkerKey[] = "HKCU\\Software\\Maker\\Host";
const char kMarkerSubKey[] = "Software\\Maker\\Host";
const char kPackageId[] = "AddOn1";
const char kLogPath[] = "C:\\Host\\Uninst.log";

struct ProgressCall {
  enum Kind { File, Pos } kind;
  unsigned count = 0;
  std::string path;
  int done = 0;
  Bytes dataAtPos;  // the current file's bytes when the position was reported
};

class RecordingProgress : public ProgressView {
 public:
  // Larger files are not copied into the record of their position.
  static constexpr uint64_t kLargestRecordedFile = 16u << 20;

  explicit RecordingProgress(sim::SimulatedWindows& os) : os_(os) {}
  void SetCurrentFile(unsigned count, const char* path) override {
    calls.push_back({ProgressCall::File, count, path, 0, {}});
    current_ = path;
  }
  void SetProgressPos(int done) override {
    ProgressCall call{ProgressCall::Pos, 0, current_, done, {}};
    if (!current_.empty() && os_.FileSize(current_) <= kLargestRecordedFile) {
      call.dataAtPos = os_.FileData(current_);
    }
    calls.push_back(call);
    current_.clear();
    if (onPos) onPos(done);
  }
  std::vector<int> Positions() const {
    std::vector<int> out;
    for (const auto& c : calls) {
      if (c.kind == ProgressCall::Pos) out.push_back(c.done);
    }
    return out;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.kind == ProgressCall::File) out.push_back(c.path);
    }
    return out;
  }
  // The bytes of the file written for the entry reported at position `done`.
  Bytes WrittenAt(int done) const {
    for (const auto& c : calls) {
      if (c.kind == ProgressCall::Pos && c.done == done) return c.dataAtPos;
    }
    return Bytes();
  }

  // The run's long steps give the windows a chance between their pieces:
  // how often, and how many bytes the current file had at each.
  void AnswerMessages() override {
    answerSizes.push_back(current_.empty() ? 0 : static_cast<size_t>(os_.FileSize(current_)));
  }

  std::vector<ProgressCall> calls;
  std::vector<size_t> answerSizes;
  std::function<void(int)> onPos;  // runs after each position report

 private:
  sim::SimulatedWindows& os_;
  std::string current_;
};

inline std::vector<std::string> Items(const CStringList& list) {
  std::vector<std::string> out;
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) out.push_back(list.GetNext(pos).str());
  return out;
}

// The machine, installed as the process's services for the object's life,
// and the job on it.
class Scenario {
 public:
  Scenario() : scope_(os), progress(os) {
    os.AddFolder("C:\\Setup");
    os.AddFolder("C:\\Host");
  }

  // Writes the installer file and fills the job as the package reader does;
  // with `blockCrcs`, also the blocks' CRCs that the integrity record gives.
  // The head comes from the package builder with the blocks left out; the
  // blocks, held sparsely, follow it in the file.
  void Load(const std::vector<Entry>& entries, const std::string& target = "C:\\Host\\",
            const std::vector<uint32_t>* blockCrcs = nullptr) {
    package::PackageHeader header =
        fixture::Header(fixture::PackageTexts("", "", kPackageId, "", ""));
    std::memcpy(header.programText, programText.data(), programText.size());
    std::vector<package::BuiltEntry> built;
    for (const Entry& e : entries) {
      // Reserved bits in the record and in the flags: the run ignores them.
      built.push_back(fixture::RawEntry(e.path, {}, e.size, e.flags | 0x00000F0Fu, 0xA5A5A5A5u));
      built.back().entry.packedSize = static_cast<uint32_t>(e.block.size());
    }
    const uint32_t packageOffset = 200;
    const Bytes headAndTrailer = fixture::ToText(fixture::BuildPackage(
        fixture::MakeFakeStub(packageOffset), header, built, package::Record::Without));
    const uint32_t firstBlock = packageOffset + package::kPackageHeaderSize +
                                package::kEntryCountSize +
                                package::kEntrySize * static_cast<uint32_t>(entries.size());
    ASSERT_EQ(headAndTrailer.size(), firstBlock + package::kTrailerSize);
    sim::FileBytes file(headAndTrailer.substr(0, firstBlock));
    for (const Entry& e : entries) AppendBytes(&file, e.block);
    file.Write(file.size(), headAndTrailer.data() + firstBlock, package::kTrailerSize);
    os.AddFile(kPackagePath, file);

    job = std::make_unique<InstallJob>("\"C:\\Setup\\setup.exe\"");
    ASSERT_TRUE(InstallJobSetup::PackageFile(*job).Open(kPackagePath,
                                                        CFile::modeRead | CFile::shareDenyNone));
    package::PackageHead& jobHead = InstallJobSetup::Head(*job);
    std::memcpy(&jobHead.header, &headAndTrailer[packageOffset], sizeof jobHead.header);
    jobHead.entryCount = static_cast<uint32_t>(entries.size());
    jobHead.entries.reset(new package::PackageEntry[entries.size() + 1]);
    std::memcpy(jobHead.entries.get(), &headAndTrailer[packageOffset + sizeof jobHead.header + 4],
                entries.size() * sizeof(package::PackageEntry));
    jobHead.firstBlockOffset = firstBlock;
    if (blockCrcs != nullptr) {
      InstallJobSetup::BlockCrcs(*job).reset(new uint32_t[blockCrcs->size() + 1]);
      std::copy(blockCrcs->begin(), blockCrcs->end(), InstallJobSetup::BlockCrcs(*job).get());
    }
    InstallJobSetup::TargetFolder(*job) = target.c_str();
    progressView = &progress;
  }

  // A host: the marker key, held by the job, and the uninstall log.
  void AddHost(const Bytes& log = "C:\\Host\\Host.exe\r\n",
               uint32_t logAttributes = platform::kAttrReadOnly | platform::kAttrArchive) {
    os.AddRegKey(kMarkerKey);
    os.AddFile(kLogPath, log, logAttributes);
  }
  void AttachHost() {
    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::kErrorSuccess,
              platform::Os().RegOpenKeyExA(platform::kHkeyCurrentUser, kMarkerSubKey,
                                           platform::kKeyAllAccess, &key));
    InstallJobSetup::MarkerKey(*job).Attach(key);
    InstallJobSetup::UninstallLogPath(*job) = kLogPath;
  }

  StepResult RunJob() { return job->RunExtraction(progressView); }

  sim::SimulatedWindows os;

 private:
  sim::ScopedSimulation scope_;

 public:
  RecordingProgress progress;
  // What RunJob passes to the run: the recording view once loaded.
  ProgressView* progressView = nullptr;
  std::string programText;
  std::unique_ptr<InstallJob> job;
};

class RunFixture : public ::testing::Test, public Scenario {};

}  // namespace run_test
