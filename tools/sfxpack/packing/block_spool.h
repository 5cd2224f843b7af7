// The packed blocks of a build, kept in a scratch file beside the output
// rather than in memory, so that what the build holds does not grow with
// the package: each entry is read from its file as the packing needs it
// (a large entry's parse items wait in a scratch file of their own) and its
// block is written to the spool in one piece: a small block is gathered in
// memory first, a large one is written while it holds the spool. The
// writer reads the blocks back in the entries' order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lwc/encoder/lwc_threads.h"
#include "package/writer/package_writer.h"
#include "tools/sfxpack/system/file_io.h"

namespace sfxpack {

class BlockSpool {
 public:
  enum class Result { Ok, ReadFailed, WriteFailed, Refused };

  explicit BlockSpool(size_t entryCount) : offsets_(entryCount, 0) {}

  // Creates the spool next to `beside` (the output).
  bool Create(const std::filesystem::path& beside, std::string* error);

  // Packs entry `index` from `source` (spec.data unused) into the spool.
  // ReadFailed and WriteFailed give the system's reason in `error`,
  // Refused the writer's (a path that does not fit, ...). Safe to call
  // from several threads at once.
  Result Pack(size_t index, const package::EntrySpec& spec, ReadableFile* source,
              package::SpooledEntry* out, std::string* error);

  // The blocks for the writer, once every entry is packed.
  package::BlockSource Blocks(const std::vector<package::SpooledEntry>& entries);

  // Removes the spool once the installer is written.
  void Release() { file_.Remove(); }

  const std::filesystem::path& path() const { return file_.path(); }

 private:
  std::filesystem::path beside_;
  ScratchFile file_;
  lwc::Lock lock_;
  std::vector<uint64_t> offsets_;
};

}  // namespace sfxpack
