// The extraction run: every entry of the package written to its path under
// the target folder, missing folders created on the way, progress reported,
// and on any failure everything the run created removed again (and every
// host file it replaced put back).
#include "engine/extraction.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/answer_pacer.h"
#include "engine/heap_bytes.h"
#include "engine/page_bytes.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/show_message.h"
#include "package/block_unpack.h"
#include "package/crc32.h"
#include "package/field_text.h"
#include "platform/settable_attributes.h"
#include "text/path_text.h"

using platform::Os;
using platform::SettableAttributes;

namespace {

constexpr uint32_t kEntryPause = 1000;  // ms after every entry
constexpr uint32_t kKeepAttributes = platform::kAttrReadOnly | platform::kAttrHidden |
                                     platform::kAttrSystem;
constexpr int kBackupTries = 1000;
// Large entries are read and written in pieces of this size, so that the
// windows can answer their messages in between.
constexpr uint32_t kIoPiece = 256 * 1024;

using pathtext::EndsWithSeparator;
using pathtext::IsSeparator;

bool IsListed(const CStringList& list, const char* path) {
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;) {
    if (SamePath(list.GetNext(pos), path)) return true;
  }
  return false;
}

// The folder part of a full path (up to and including its last separator).
CString FolderOf(const char* path) {
  size_t end = 0;
  for (const char* p = path; *p != '\0'; p += pathtext::CharLength(p)) {
    if (IsSeparator(*p)) end = static_cast<size_t>(p - path) + 1;
  }
  return CString(path, static_cast<int>(end));
}

// The root of the volume of a full path: "C:\" for C:\Host\a.dat,
// "\\server\share\" for \\server\share\Host\a.dat.
CString RootOf(const char* fullPath) {
  const char* p = fullPath;
  int separators = 0;
  const int wanted = (p[0] == '\\' && p[1] == '\\') ? 4 : 1;
  while (*p != '\0') {
    bool separator = IsSeparator(*p);
    p += pathtext::CharLength(p);
    if (separator && ++separators == wanted) break;
  }
  return CString(fullPath, static_cast<int>(p - fullPath));
}

constexpr size_t kSetAsideNameLength = 12;  // ~SFXnnnn.TMP

// True when a set-aside name fits in `folder` (with the terminator, in
// MAX_PATH).
bool SetAsideFits(const char* folder) {
  return folder[0] != '\0' && EndsWithSeparator(folder) &&
         std::strlen(folder) + kSetAsideNameLength < platform::kMaxPathBuffer;
}

// Renames `original` to the first free name "~SFXnnnn.TMP" in `folder`,
// once the journal holds both names.
bool MoveAsideInto(const char* folder, const char* original, CString* backup,
                   RunJournal& journal) {
  for (int k = 1; k <= kBackupTries; ++k) {
    backup->Format("%s~SFX%04d.TMP", folder, k);
    if (Os().GetFileAttributesA(*backup) != platform::kInvalidAttributes) continue;
    journal::Record record(journal::kSetAside);
    return journal.Put(record.Text(original).Text(*backup)) && Os().MoveFileA(original, *backup);
  }
  return false;
}

// Sets the host file `original` (a full path) aside under a free name
// "~SFXnnnn.TMP", renamed on its own volume so that it keeps its bytes and
// attributes: next to it; where that name would not fit MAX_PATH, in the
// target folder; where it does not fit there either, in the volume's root.
// Only the first place where the name fits is tried: a rename that fails
// there (the file is in use, the folder refuses) fails the same elsewhere.
bool SetAside(const char* original, const char* targetFolder, CString* backup,
              RunJournal& journal) {
  CString place = FolderOf(original);
  if (SetAsideFits(place)) return MoveAsideInto(place, original, backup, journal);
  char target[platform::kMaxPathBuffer];
  uint32_t n = Os().GetFullPathNameA(targetFolder, target, sizeof target);
  if (n != 0 && n < sizeof target && SetAsideFits(target)) {
    return MoveAsideInto(target, original, backup, journal);
  }
  place = RootOf(original);
  if (SetAsideFits(place)) return MoveAsideInto(place, original, backup, journal);
  return false;
}

bool CopyInPieces(CFile& from, CFile& to, uint32_t count, AnswerPacer& pacer, uint32_t* crc);

// Puts a host file that was set aside back by copying its bytes, for when
// it cannot be renamed back: a piece at a time through the one buffer the
// stored entries use, so that a file of any size needs no more memory (a
// Windows 9x heap refuses a single block of 256 MB). The copy aside goes
// only once the original is whole again, with its attributes.
bool CopyBack(const ReplacedFile& replaced) {
  uint32_t attributes = Os().GetFileAttributesA(replaced.backup);
  if (attributes == platform::kInvalidAttributes) return false;
  CFile from;
  if (!from.Open(replaced.backup, CFile::modeRead | CFile::shareDenyWrite)) return false;
  uint64_t length = 0;
  if (!from.GetLength(&length) || length > UINT32_MAX) return false;
  CFile to;
  if (!to.Open(replaced.original, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
    return false;
  }
  AnswerPacer pacer(nullptr);
  // The bytes reach the disk before the copy aside, their only other
  // place, goes.
  if (!CopyInPieces(from, to, static_cast<uint32_t>(length), pacer, nullptr) || !to.Flush() ||
      !to.Close()) {
    return false;
  }
  from.Abort();
  if (!Os().SetFileAttributesA(replaced.original, SettableAttributes(attributes))) return false;
  Os().DeleteFileA(replaced.backup);
  return true;
}

}  // namespace

void RemoveRunFile(const char* path) {
  CFileStatus status;
  if (CFile::GetStatus(path, status)) {
    status.m_attribute &= static_cast<uint8_t>(~platform::kAttrReadOnly);
    CFile::SetStatus(path, status);
  }
  CFile::Remove(path);
}

bool PutBack(const ReplacedFile& replaced) {
  return Os().MoveFileA(replaced.backup, replaced.original) || CopyBack(replaced);
}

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

bool StaysInsideTarget(const char* relativePath) {
  const char* p = relativePath;
  if (*p == '\0' || IsSeparator(*p)) return false;
  if (!pathtext::IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] == ':') return false;
  while (*p != '\0') {
    // One component: count its dots and whether anything else is in it.
    int dots = 0;
    bool other = false;
    while (*p != '\0' && !IsSeparator(*p)) {
      if (*p == '.') {
        ++dots;
      } else if (*p != ' ') {
        other = true;
      }
      p += pathtext::CharLength(p);
    }
    if (!other && dots >= 2) return false;
    if (*p != '\0') ++p;
  }
  return true;
}

StepResult InstallJob::RunExtraction(ProgressView* view) {
  // Nothing changes before the journal can say what is about to. (The
  // package reader accepts only header texts that end inside their fields.)
  journal::Record run(journal::kRun);
  run.Text(targetFolder)
      .Text(head.header.hostProductKey)
      .Text(uninstallLogPath)
      .Text(undo.markerKeyPath)
      .Text(head.header.packageId);
  if (!undo.journal.Begin(targetFolder, run)) {
    ShowMessage(kCreateFailed, platform::kMbOk);
    return kStop;
  }
  bool success = true;
  // The package position is lost after a move or a read that failed; the
  // next entry that reads its block then moves to it from the start.
  bool lost = !packageFile.Seek(FirstBlockOffset(), CFile::begin);
  uint64_t blockOffset = FirstBlockOffset();
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    const package::PackageEntry& entry = head.entries[i];
    if (entry.IsSkipped()) {
      if (!packageFile.Seek(entry.packedSize, CFile::current)) lost = true;
    } else if (PrepareOutputFile(entry) != kGoOn) {
      ShowMessage(kCreateFailed, platform::kMbOk);
      success = false;
      if (!packageFile.Seek(entry.packedSize, CFile::current)) lost = true;
    } else {
      if (view != nullptr) {
        view->SetCurrentFile(head.entryCount, outputFile.GetFilePath());
      }
      if (lost && packageFile.Seek(static_cast<int64_t>(blockOffset), CFile::begin)) lost = false;
      // The file's bytes reach the disk before the run can stand (the
      // windows answer while the disk takes its time).
      if (!lost && WriteEntryData(entry, i, view) == kGoOn && outputFile.Flush()) {
        RecordWrittenFile();
      } else {
        ShowMessage(kDataFailed, platform::kMbOk);
        success = false;
        lost = true;
      }
    }
    blockOffset += entry.packedSize;
    if (view != nullptr) view->SetProgressPos(static_cast<int>(i + 1));
    Os().Sleep(kEntryPause);
  }
  if (!success) {
    RollBack();
    return kStop;
  }
  if (WriteInstallMarker() != kGoOn) {
    RollBack();
    return kStop;
  }
  const StepResult result = UpdateUninstallLog();
  // The run stands: the host files it replaced are not needed any more.
  if (result == kGoOn) DiscardSetAsideCopies();
  return result;
}

StepResult InstallJob::PrepareOutputFile(const package::PackageEntry& entry) {
  CString relative = FieldString(entry.relativePath);
  if (!StaysInsideTarget(relative)) return kStop;
  CString fullPath;
  fullPath.Format("%s%s", targetFolder.c_str(), relative.c_str());

  CString drive, folder;
  SplitDriveFolder(fullPath, &drive, &folder);
  CString folderPath;
  folderPath.Format("%s%s", drive.c_str(), folder.c_str());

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
    if (!undo.journal.Put(journal::kFolder, item) || !Os().CreateDirectoryA(prefix)) return kStop;
    createdItems.AddTail(item);
  }

  outputFile.Abort();

  // A file that was there before the run is set aside (SetAside), so that
  // a failed run can put it back; one that could not be overwritten
  // (read-only, hidden, system) fails the entry as overwriting it would.
  // Only a file this run has written itself is overwritten in place; every
  // other open creates the file, so that a host file the attribute query
  // missed (the query failed) is never emptied without having been set aside.
  unsigned createMode = CFile::modeCreateNew;
  uint32_t attributes = Os().GetFileAttributesA(fullPath);
  if (attributes != platform::kInvalidAttributes && !(attributes & platform::kAttrDirectory)) {
    if (attributes & kKeepAttributes) return kStop;
    char normal[platform::kMaxPathBuffer];
    uint32_t n = Os().GetFullPathNameA(fullPath, normal, sizeof normal);
    if (n == 0 || n >= sizeof normal) return kStop;
    if (IsListed(undo.openedOutputs, normal)) {
      createMode = 0;
    } else {
      // The journal's record of the set-aside covers the file made in its
      // place as well.
      CString backup;
      if (!SetAside(normal, targetFolder, &backup, undo.journal)) return kStop;
      undo.replacedFiles.push_back(ReplacedFile{CString(normal), backup});
    }
  } else if (attributes == platform::kInvalidAttributes &&
             !undo.journal.Put(journal::kFile, fullPath)) {
    // A file the run makes is in the journal before it exists.
    return kStop;
  }

  if (!outputFile.Open(fullPath, CFile::modeCreate | createMode | CFile::modeReadWrite |
                                     CFile::shareExclusive)) {
    return kStop;
  }
  undo.openedOutputs.AddTail(outputFile.GetFilePath());
  return kGoOn;
}

namespace {

// Reads `count` bytes in pieces, polling the pacer in between; false on a
// read error or a short read. With `crc`, continues the CRC-32 there over
// each piece just read, while its bytes are still in the cache, instead of a
// second pass over the whole block.
bool ReadInPieces(CFile& file, void* buffer, uint32_t count, AnswerPacer& pacer, uint32_t* crc) {
  char* at = static_cast<char*>(buffer);
  while (count != 0) {
    const uint32_t piece = count < kIoPiece ? count : kIoPiece;
    uint32_t done = 0;
    if (!file.Read(at, piece, &done) || done != piece) return false;
    if (crc != nullptr) *crc = package::Crc32(*crc, at, piece);
    at += piece;
    count -= piece;
    pacer.Poll();
  }
  return true;
}

// Writes `count` bytes in pieces, polling the pacer in between.
bool WriteInPieces(CFile& file, const void* buffer, uint32_t count, AnswerPacer& pacer) {
  const char* at = static_cast<const char*>(buffer);
  do {
    const uint32_t piece = count < kIoPiece ? count : kIoPiece;
    if (!file.Write(at, piece)) return false;
    at += piece;
    count -= piece;
    pacer.Poll();
  } while (count != 0);
  return true;
}

// Copies `count` bytes from `from` to `to` through one buffer of kIoPiece
// bytes, whatever the size, continuing the CRC-32 in `crc` over them.
bool CopyInPieces(CFile& from, CFile& to, uint32_t count, AnswerPacer& pacer, uint32_t* crc) {
  HeapBytes piece(count < kIoPiece ? count : kIoPiece);
  if (piece.get() == nullptr) return false;
  do {
    const uint32_t n = count < kIoPiece ? count : kIoPiece;
    if (!ReadInPieces(from, piece.get(), n, pacer, crc) ||
        !WriteInPieces(to, piece.get(), n, pacer)) {
      return false;
    }
    count -= n;
  } while (count != 0);
  return true;
}

}  // namespace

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
    ShowMessage(kOutOfMemory, platform::kMbOk);
    return kStop;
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

void InstallJob::RollBack() {
  outputFile.Abort();

  // Outputs of entries that failed are not among the created items; they go
  // first, so that the folders holding them are empty when their turn comes.
  for (POSITION pos = undo.openedOutputs.GetTailPosition(); pos != nullptr;) {
    const CString& path = undo.openedOutputs.GetPrev(pos);
    if (!IsListed(createdItems, path)) RemoveRunFile(path);
  }

  // Newest first: everything inside a folder goes before the folder.
  for (POSITION pos = createdItems.GetTailPosition(); pos != nullptr;) {
    const CString& item = createdItems.GetPrev(pos);
    if (pathtext::EndsWithBackslash(item)) {
      Os().RemoveDirectoryA(item);
    } else {
      RemoveRunFile(item);
    }
  }

  // The host's own files back in their places, with their bytes and
  // attributes (a rename keeps both). One whose place could not be cleared
  // stays under its backup name rather than be lost.
  std::vector<ReplacedFile> kept;
  for (auto it = undo.replacedFiles.rbegin(); it != undo.replacedFiles.rend(); ++it) {
    if (!PutBack(*it)) kept.insert(kept.begin(), *it);
  }
  undo.replacedFiles = std::move(kept);

  UndoInstallMarker();
  // A host file still set aside is named only in the journal: the next
  // start tries again from it.
  if (undo.replacedFiles.empty()) {
    undo.journal.Remove();
  } else {
    undo.journal.Keep();
  }
}
