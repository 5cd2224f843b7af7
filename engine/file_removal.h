// Deleting a file that may be read-only, the one way the installer does it:
// the run's own files in its undo, the set-aside copies once a run is
// complete, the journal when the run has ended.
#pragma once

#include "kit/cstring.h"

// Deletes the file at `path` (tried again a few times while another program
// holds it, retried_removal.h); when that fails for another reason, tries
// once more, a read-only file without that attribute (the others kept).
// True when it is gone.
bool DeleteEvenReadOnly(const char* path);

// Deletes the file at `path` as DeleteEvenReadOnly does, and adds it to
// `later` (for deletion at the next restart) when it cannot be deleted now.
void DeleteOrList(const char* path, CStringList& later);
