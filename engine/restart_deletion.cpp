#include "engine/restart_deletion.h"

#include <cstdint>
#include <cstring>

#include "engine/heap_bytes.h"
#include "kit/cfile.h"
#include "platform/optional_calls.h"
#include "platform/services.h"
#include "platform/version.h"
#include "text/path_text.h"

using platform::Os;

namespace {

const char kWininitName[] = "WININIT.INI";
const char kRenameHeader[] = "[rename]";
const char kDeleteKey[] = "NUL=";
const char kLineEnd[] = "\r\n";

// MoveFileExA is looked up at run time: the KERNEL32 of Windows 95 has it
// only as a stub that fails, and the installer imports nothing the first
// Windows 95 may lack.
bool ScheduleWithMoveFileEx(const CStringList& paths) {
  platform::Module kernel = LoadOptionalModule(platform::OptionalCall::MoveFileExA);
  if (kernel == nullptr) return false;
  platform::ProcAddress moveEx = FindOptionalCall(kernel, platform::OptionalCall::MoveFileExA);
  bool all = moveEx != nullptr;
  for (POSITION pos = paths.GetHeadPosition(); pos != nullptr && moveEx != nullptr;) {
    // No new name: the file is deleted at the next start.
    if (!Os().CallMoveFileEx(moveEx, paths.GetNext(pos), nullptr,
                             platform::kMoveFileDelayUntilReboot)) {
      all = false;
    }
  }
  Os().FreeLibrary(kernel);
  return all;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the line text[begin, end), which starts at its first byte that
// is no blank, is "[rename]", without case and with any blanks after it.
bool IsRenameHeader(const char* text, size_t begin, size_t end) {
  while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r')) --end;
  const size_t n = sizeof kRenameHeader - 1;
  if (end - begin != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[begin + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kRenameHeader[i]) return false;
  }
  return true;
}

// Where the line text[begin, end) has its first byte that is no blank (end
// for a blank line). The first byte of a line is never the second byte of a
// double-byte character.
size_t SkipBlanks(const char* text, size_t begin, size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  return begin;
}

// Where new lines of the [rename] section go in the file's text: after the
// section's last line (before the next section or at the end). False when
// the file has no such section.
bool RenameSectionEnd(const char* text, size_t length, size_t* at) {
  bool inside = false;
  for (size_t begin = 0; begin < length;) {
    size_t end = begin;
    while (end < length && text[end] != '\n') ++end;
    const size_t next = end < length ? end + 1 : end;
    // A line that opens a section: '[' after any blanks.
    const size_t first = SkipBlanks(text, begin, end);
    if (first < end && text[first] == '[') {
      if (inside) {
        *at = begin;
        return true;
      }
      inside = IsRenameHeader(text, first, end);
    }
    begin = next;
  }
  if (inside) *at = length;
  return inside;
}

// WININIT.INI is processed before long names are available, so it names
// every file by its short path. The lines are added to the file as it is
// (every other line stays as it was, duplicate "NUL" keys included), which
// the profile functions cannot do: they keep one value per key.
bool ScheduleInWininit(const CStringList& paths) {
  char folder[platform::kMaxPathBuffer];
  uint32_t n = Os().GetWindowsDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return false;
  // A folder whose last character is double-byte may end in the byte of a
  // backslash (\x83\x5C): only a backslash of its own ends the folder.
  CString iniPath(folder);
  if (!pathtext::EndsWithBackslash(folder)) iniPath += '\\';
  iniPath += kWininitName;

  // The new lines, each "NUL=<short path>" and CR LF.
  const size_t perLine = sizeof kDeleteKey - 1 + platform::kMaxPathBuffer + sizeof kLineEnd - 1;
  HeapBytes lines(perLine * static_cast<size_t>(paths.GetCount()));
  if (lines.get() == nullptr) return false;
  size_t linesLength = 0;
  bool all = true;
  for (POSITION pos = paths.GetHeadPosition(); pos != nullptr;) {
    char shortPath[platform::kMaxPathBuffer];
    uint32_t length = Os().GetShortPathNameA(paths.GetNext(pos), shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) {
      all = false;
      continue;
    }
    char* out = lines.get() + linesLength;
    std::memcpy(out, kDeleteKey, sizeof kDeleteKey - 1);
    std::memcpy(out + sizeof kDeleteKey - 1, shortPath, length);
    std::memcpy(out + sizeof kDeleteKey - 1 + length, kLineEnd, sizeof kLineEnd - 1);
    linesLength += sizeof kDeleteKey - 1 + length + sizeof kLineEnd - 1;
  }
  if (linesLength == 0) return false;

  // Windows 95 may hold the file in its profile cache, changed by another
  // program through the profile functions: that goes to the disk first.
  Os().FlushPrivateProfile(iniPath);
  // Opened or created, and no one else's while it changes.
  CFile ini;
  if (!ini.Open(iniPath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                             CFile::shareExclusive)) {
    return false;
  }
  uint64_t size64 = 0;
  if (!ini.GetLength(&size64) || size64 > UINT32_MAX / 2) return false;
  const size_t size = static_cast<size_t>(size64);
  HeapBytes text(size);
  if (text.get() == nullptr) return false;
  uint32_t done = 0;
  if (size != 0 && (!ini.Read(text.get(), static_cast<uint32_t>(size), &done) || done != size)) {
    return false;
  }

  // Without a [rename] section one goes at the end; a last line without its
  // line end gets one first.
  size_t at = 0;
  const bool found = RenameSectionEnd(text.get(), size, &at);
  if (!found) at = size;
  const bool endLine = at != 0 && text.get()[at - 1] != '\n';
  // What goes in at `at`, followed by the rest of the file as it was.
  bool written = ini.Seek(static_cast<int64_t>(at), CFile::begin);
  if (written && endLine) written = ini.Write(kLineEnd, sizeof kLineEnd - 1);
  if (written && !found) {
    written = ini.Write(kRenameHeader, sizeof kRenameHeader - 1) &&
              ini.Write(kLineEnd, sizeof kLineEnd - 1);
  }
  if (written) written = ini.Write(lines.get(), static_cast<uint32_t>(linesLength));
  if (written && at < size) written = ini.Write(text.get() + at, static_cast<uint32_t>(size - at));
  if (!written) {
    // The file as it was: its own lines matter more than ours.
    if (ini.Seek(static_cast<int64_t>(at), CFile::begin) &&
        (at == size || ini.Write(text.get() + at, static_cast<uint32_t>(size - at)))) {
      ini.SetLength(size);
    }
    ini.Abort();
    return false;
  }
  return ini.Close() && all;
}

}  // namespace

bool ScheduleDeletionAtRestart(const CStringList& paths) {
  if (paths.IsEmpty()) return true;
  if (IsWin9x()) return ScheduleInWininit(paths);
  return ScheduleWithMoveFileEx(paths);
}
