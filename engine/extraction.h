// Free helpers of the extraction run: the folder-by-folder walk along a
// path.
#pragma once

#include "kit/cstring.h"

// Extends `prefix`, a beginning of `folderPath`, by the next component: the
// characters up to and including the next backslash, colon or slash, or the
// rest of the path. Works by character, so the second byte of a double-byte
// character is never taken for a separator. Returns 1 when it added
// something, 0 when prefix already is the whole folder path.
int NextPathStep(const char* folderPath, CString& prefix);

// True when the entry's full path, `targetFolder` followed by `relative`,
// is within the system's limits: the file's path fits MAX_PATH with its
// terminator, and every folder on the way that is too long for
// CreateDirectoryA (248 bytes with the terminator) is there already.
bool PathFits(const CString& targetFolder, const char* relative);
