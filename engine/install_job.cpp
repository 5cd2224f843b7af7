#include "engine/install_job.h"

#include <cstring>

namespace {

// The program's own path: the command line's first word. The usual form is
// a quoted path ("C:\Setup\x.exe" args), which ends at the next quote,
// asterisk or slash; an unquoted line ends at the first blank as well.
void CutOwnPath(const char* commandLine, char* out, size_t capacity) {
  std::memset(out, 0, capacity);
  if (commandLine == nullptr || *commandLine == '\0') return;
  bool quoted = commandLine[0] == '"';
  const char* p = quoted ? commandLine + 1 : commandLine;
  size_t n = 0;
  // None of the stop bytes can be the second byte of a double-byte
  // character (those are 0x40 and up), so a byte scan is exact.
  while (p[n] != '\0' && p[n] != '"' && p[n] != '*' && p[n] != '/' &&
         (quoted || (p[n] != ' ' && p[n] != '\t'))) {
    ++n;
  }
  // A path too long for the field cannot be opened anyway; keep none of it
  // rather than a cut-off path that might name another file.
  if (n >= capacity) return;
  std::memcpy(out, p, n);
}

}  // namespace

InstallJob::InstallJob(const char* commandLine) {
  std::memset(&head.header, 0, sizeof head.header);
  CutOwnPath(commandLine, ownProgramPath, sizeof ownProgramPath);
}

InstallJob::~InstallJob() { Close(); }

void InstallJob::Close() {
  packageFile.Abort();
  outputFile.Abort();
  markerKey.Close();
  head.entries.reset();
  head.entryCount = 0;
  blockCrcs.reset();
}
