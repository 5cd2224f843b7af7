// Setting a host file aside: before an entry replaces a file that was there
// before the run, the file is renamed on its own volume to a free name
// "~SFXnnnn.TMP" (its copy, which keeps its bytes and attributes), so that
// an undo can put it back; once the run is complete the copy goes.
#pragma once

#include <cstddef>

#include "engine/run_journal.h"
#include "kit/cstring.h"

// The length of a copy's name, "~SFXnnnn.TMP".
constexpr size_t kCopyNameLength = 12;

// True when `name` (a name alone, no folder) has the shape of a copy's name.
bool IsCopyName(const char* name);

// Sets the host file `original` (a full path) aside under a free copy name
// next to it; where that name would not fit MAX_PATH, in the target folder;
// where it does not fit there either, in the volume's root. Only the first
// place where the name fits is tried: a rename that fails there (the file
// is in use, the folder refuses) fails the same elsewhere. The journal
// holds both names before the rename. True with the copy's full path in
// `copy`.
bool SetAside(const char* original, const char* targetFolder, CString* copy,
              RunJournal& journal);
