// The extraction of the entries: every entry of the package written to its
// path under the target folder, missing folders created on the way (each in
// the journal before it is made), a host file it replaces set aside first,
// progress reported. A failed entry fails the step; the undo is the run's
// (install_run.cpp).
#include "engine/extraction.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/answer_pacer.h"
#include "engine/failure_report.h"
#include "engine/heap_bytes.h"
#include "engine/page_bytes.h"
#include "engine/install_job.h"
#include "engine/link_check.h"
#include "engine/piece_io.h"
#include "engine/message_texts.h"
#include "engine/set_aside.h"
#include "engine/show_message.h"
#include "engine/target_path.h"
#include "package/block_unpack.h"
#include "package/crc32.h"
#include "package/field_text.h"
#include "platform/file_attributes.h"
#include "platform/full_path.h"
#include "text/path_text.h"

using platform::Os;

namespace {

constexpr uint32_t kEntryPause = 1000;  // ms after every entry
constexpr uint32_t kKeepAttributes = platform::kAttrReadOnly | platform::kAttrHidden |
                                     platform::kAttrSystem;

using pathtext::EndsWithSeparator;
using pathtext::IsSeparator;

bool IsListed(const CStringList& list, const char* path) {
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
    if (pathtext::SamePath(list.GetNext(pos), path)) return true;
  }
  return false;
}

// A write the disk had no room for says so; any other failure shows
// `otherwise`. True for the full disk.
bool ShowWriteFailure(const CFile& file, const char* otherwise) {
  const bool full = file.OutOfSpace();
  ShowMessage(full ? kNoFreeSpace : otherwise, platform::kMbOk);
  return full;
}

}  // namespace

int NextPathStep(const char* folderPath, CString& prefix) {
  size_t at = static_cast<size_t>(prefix.GetLength());
  if (at >= std::strlen(folderPath)) return 0;
  const char* p = folderPath + at;
  while (*p != '\0') {
    char c = *p;
    p += pathtext::CharLength(p);
    if (c == '\\' || c == ':' || c == '/') break;
  }
  prefix += CString(folderPath + at, static_cast<int>(p - (folderPath + at)));
  return 1;
}

namespace {

// The longest folder CreateDirectoryA makes, with its terminator: MAX_PATH
// less room for an 8.3 name.
constexpr size_t kMaxCreatedFolderBuffer = platform::kMaxPathBuffer - 12;

}  // namespace

bool PathFits(const CString& targetFolder, const char* relative) {
  const size_t base = static_cast<size_t>(targetFolder.GetLength());
  if (base + std::strlen(relative) + 1 > platform::kMaxPathBuffer) return false;
  for (const char* p = relative; *p != '\0'; p += pathtext::CharLength(p)) {
    const size_t folderLength = base + static_cast<size_t>(p - relative);
    if (!IsSeparator(*p) || folderLength + 1 <= kMaxCreatedFolderBuffer) continue;
    // The whole path, cut to the folder before this separator.
    CString folder = targetFolder + relative;
    folder.GetBufferSetLength(static_cast<int>(folderLength));
    const uint32_t attributes = platform::ReadAttributes(folder);
    if (attributes == platform::kInvalidAttributes || !(attributes & platform::kAttrDirectory)) {
      return false;
    }
  }
  return true;
}

StepResult InstallJob::ExtractEntries(ProgressView* view) {
  bool success = true;
  // A full disk ends the run at its first refused write: the run is undone
  // anyway, and every later entry would only say the same again.
  bool full = false;
  // The package position is lost after a move or a read that failed; the
  // next entry that reads its block then moves to it from the start.
  bool lost = !packageFile.Seek(FirstBlockOffset(), CFile::begin);
  uint64_t blockOffset = FirstBlockOffset();
  for (uint32_t i = 0; i < head.entryCount && !full; ++i) {
    const package::PackageEntry& entry = head.entries[i];
    if (entry.IsSkipped()) {
      if (!packageFile.Seek(entry.packedSize, CFile::current)) lost = true;
    } else if (PrepareOutputFile(entry) != kGoOn) {
      // A journal record that the disk had no room for is a full disk, not
      // a file that cannot be made.
      full = ShowWriteFailure(journal.File(), kCreateFailed);
      success = false;
      if (!packageFile.Seek(entry.packedSize, CFile::current)) lost = true;
    } else {
      if (view != nullptr) {
        view->SetCurrentFile(head.entryCount, outputFile.GetFilePath());
      }
      if (lost && packageFile.Seek(static_cast<int64_t>(blockOffset), CFile::begin)) lost = false;
      // The file's bytes reach the disk before the run can be complete
      // (the windows answer while the disk takes its time).
      if (!lost && WriteEntryData(entry, i, view) == kGoOn && outputFile.Flush()) {
        RecordWrittenFile();
      } else {
        // A write the disk had no room for says so, rather than blame the
        // data.
        full = ShowWriteFailure(outputFile, kDataFailed);
        success = false;
        lost = true;
      }
    }
    blockOffset += entry.packedSize;
    if (view != nullptr) view->SetProgressPos(static_cast<int>(i + 1));
    Os().Sleep(kEntryPause);
  }
  return success ? kGoOn : kStop;
}

StepResult InstallJob::PrepareOutputFile(const package::PackageEntry& entry) {
  CString relative = FieldString(entry.relativePath);
  if (!NamesInsideFolder(targetFolder, relative)) return kStop;
  const CString fullPath = targetFolder + relative;
  // Nothing is made or written through a link below the target folder.
  if (PassesThroughLink(fullPath, targetFolder)) return kStop;

  const CString folderPath = DriveAndFolderOf(fullPath);

  // The drive and its root are never tested or created; on a network path
  // (\\server\share\) neither are the server and the share.
  CString prefix;
  NextPathStep(folderPath, prefix);
  NextPathStep(folderPath, prefix);
  if (std::strncmp(folderPath, "\\\\", 2) == 0) {
    NextPathStep(folderPath, prefix);
    NextPathStep(folderPath, prefix);
  }
  while (NextPathStep(folderPath, prefix)) {
    CFileFind find;
    bool exists = find.FindFile(prefix + ".");
    find.Close();
    if (exists) continue;
    // A folder part longer than the split keeps ends in a cut-off name,
    // which is no folder of the entry's path: the entry fails rather than
    // create it.
    if (!EndsWithSeparator(prefix)) return kStop;
    // A folder item is written with backslashes, also where the entry's
    // path separates with slashes: the rollback and the uninstall log know a
    // folder by its trailing backslash, and the log's lines compare with the
    // file items, which the file layer gives with backslashes. Only a slash
    // that is a character of its own is a separator; after a lead byte it
    // is the second byte of a character, as everywhere in the path walk.
    CString item = prefix;
    char* bytes = item.GetBufferSetLength(item.GetLength());
    for (char* p = bytes; *p != '\0'; p += pathtext::CharLength(p)) {
      if (*p == '/') *p = '\\';
    }
    if (!journal.Put(journal::FolderRecord{item})) return kStop;
    if (!Os().CreateDirectoryA(prefix)) {
      ReportFailure("CreateDirectory", prefix);
      journal.Withdraw();
      return kStop;
    }
    createdItems.AddTail(item);
  }

  outputFile.Abort();

  // A file that was there before the run is set aside (SetAside), so that
  // a failed run can put it back; one that could not be overwritten
  // (read-only, hidden, system) fails the entry as overwriting it would, and
  // so does a link in the entry's place.
  // Only a file this run has written itself is overwritten in place; every
  // other open creates the file, so that a host file the attribute query
  // missed (the query failed) is never emptied without having been set aside.
  unsigned createMode = CFile::modeCreateNew;
  bool newFile = false;
  uint32_t attributes = platform::ReadAttributes(fullPath);
  if (attributes != platform::kInvalidAttributes && (attributes & platform::kAttrReparsePoint)) {
    return kStop;
  }
  if (attributes != platform::kInvalidAttributes && !(attributes & platform::kAttrDirectory)) {
    if (attributes & kKeepAttributes) return kStop;
    char normal[platform::kMaxPathBuffer];
    if (!platform::FullPath(fullPath, normal)) return kStop;
    if (IsListed(openedOutputs, normal)) {
      createMode = 0;
    } else {
      // The journal's record of the setting aside covers the file made in its
      // place as well.
      CString copy;
      if (!SetAside(normal, targetFolder, &copy, journal)) return kStop;
    }
  } else if (attributes == platform::kInvalidAttributes) {
    // A file the run makes is in the journal before it exists.
    if (!journal.Put(journal::FileRecord{fullPath})) return kStop;
    newFile = true;
  }

  if (!outputFile.Open(fullPath, CFile::modeCreate | createMode | CFile::modeReadWrite |
                                     CFile::shareExclusive)) {
    ReportFailure("CreateFile", fullPath);
    // A new file that was not made: its record has nothing to undo (and an
    // existing file that the attribute query missed is not the run's).
    if (newFile) journal.Withdraw();
    return kStop;
  }
  openedOutputs.AddTail(outputFile.GetFilePath());
  return kGoOn;
}


StepResult InstallJob::WriteEntryData(const package::PackageEntry& entry, uint32_t index,
                                      ProgressView* view) {
  const uint32_t packed = entry.packedSize;
  AnswerPacer pacer(view);
  uint32_t blockCrc = 0;  // the CRC of no bytes, for an empty block
  uint32_t* crc = HasBlockCrcs() ? &blockCrc : nullptr;
  if (entry.IsStored()) {
    // Read, checked and written a piece at a time, so that an entry of any
    // size needs no more memory than one piece. The block's CRC is known
    // only once all of it is written: a block whose bytes are not the ones
    // packed fails the entry then, and its file, never recorded as
    // written, goes with the rollback at the end of the run.
    if (!CopyInPieces(packageFile, outputFile, packed, pacer, crc)) return kStop;
    return BlockMatchesRecord(index, blockCrc) ? kGoOn : kStop;
  }

  // A compressed block is decoded whole: its bytes and its expansion take
  // pages from the system, which grants blocks of any size that fits the
  // address space.
  PageBytes block(packed);
  if (block.get() == nullptr) {
    return StopWithMessage(kOutOfMemory);
  }
  if (!ReadInPieces(packageFile, block.get(), packed, pacer, crc)) return kStop;
  void* buffer = block.get();
  // The whole block has been read, and nothing of it written or decoded: a
  // block whose bytes are not the ones packed is neither, and the entry
  // fails like a block that does not decode.
  if (!BlockMatchesRecord(index, blockCrc)) return kStop;

  void* outData = nullptr;
  uint32_t outSize = 0;
  uint32_t result = UnpackBlock(buffer, packed, &outData, &outSize,
                                view != nullptr ? AnswerPacer::PollFrom : nullptr, &pacer);
  StepResult written = kStop;
  switch (result) {
    case lwc::kOk:
      written = WriteInPieces(outputFile, outData, outSize, pacer) ? kGoOn : kStop;
      break;
    case lwc::kOutOfMemory:
      ShowMessage(kOutOfMemory, platform::kMbOk);
      break;
    case lwc::kNotLwc:
      // Not a block of ours: the bytes go out as they are, and the entry
      // still fails.
      outputFile.Write(buffer, packed);
      break;
    case lwc::kBadArgument:
      ShowMessage(kDecoderError, platform::kMbOk);
      break;
    default:
      break;
  }
  Freedatafile(outData);
  return written;
}

void InstallJob::RecordWrittenFile() {
  const CString& path = outputFile.GetFilePath();
  if (!path.IsEmpty()) createdItems.AddTail(path);
}
