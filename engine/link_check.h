// Links on the way to a file, and files that are not plain. The host's
// folder may be writable by users who are not the one running the
// installer: a folder in it may be a link (a junction, a symbolic link, a
// mount point: a reparse point) to anywhere, and a file a link or a second
// name of another. The run and the undo write, move, delete, truncate or
// schedule nothing through such a link, and truncate or move only plain
// files. Windows 95, 98, Me and NT 4.0 never report the reparse bit.
#pragma once

#include "kit/cfile.h"

// True when a folder between `folder` (with its trailing backslash) and the
// last component of `path`, a full path inside it, is a link. A folder that
// is not there is none.
bool PassesThroughLink(const char* path, const char* folder);

// True when `path` itself is a link.
bool IsLink(const char* path);

// True when `path`, open as `file`, is a plain file: itself no link, no
// folder, and its only name.
bool IsPlainFile(const char* path, const CFile& file);
