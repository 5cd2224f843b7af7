// What a run keeps so that a failed run can be undone beyond its created
// items: the output files it opened (a failed entry's output is not a
// created item), the host files it set aside before replacing them, and the
// install marker's value from before the run; and the run's journal, which
// keeps the same on the disk for a run that does not live to undo itself.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/run_journal.h"
#include "kit/cstring.h"
#include "text/path_text.h"

// A host file that an entry replaced: the original was renamed to `backup`
// on its own volume (next to it, in the target folder or in the volume's
// root, the first where the name fits) and goes back to `original` if the
// run fails.
struct ReplacedFile {
  CString original;
  CString backup;
};

struct RunUndo {
  // Every output file the run opened, as the file layer names it, oldest first.
  CStringList openedOutputs;
  // Host files set aside, oldest first.
  std::vector<ReplacedFile> replacedFiles;
  // The install marker: whether this run wrote it, and what was there before.
  bool markerWritten = false;
  bool markerHadValue = false;
  uint32_t markerType = 0;
  CString markerData;  // bytes, NULs included
  // The install-marker key's path under HKEY_CURRENT_USER, for the journal.
  CString markerKeyPath;
  RunJournal journal;
};

// Deletes a file of this run, read-only or not.
void RemoveRunFile(const char* path);
// Puts a set-aside host file back in its place, by a rename or else by
// copying its bytes back; false when it stays set aside.
bool PutBack(const ReplacedFile& replaced);

// True when two full paths name the same file (the text layer's rule).
using pathtext::SamePath;
