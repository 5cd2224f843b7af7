// Paths inside the target folder. A path that comes from outside (a package
// entry's relative path, a path in a journal that anyone who can write the
// folder may have planted) is checked once, where it enters, before the run
// or the recovery acts on it: by its text (the shared rule of
// text/path_rule.h: no device name, colon, "." or component ending in a dot
// or a blank, nothing that climbs out) and again as the system itself reads
// it (GetFullPathNameA), which must give the folder's own full path followed
// by exactly that text.
#pragma once

// True when `relative` joined to `folder` (a folder path with its trailing
// backslash) names the file its text spells inside that folder. False as
// well when the system cannot say (the normalisation fails or does not fit
// MAX_PATH).
bool NamesInsideFolder(const char* folder, const char* relative);

// True when the full path `path` lies inside `folder` as above: the folder's
// path (letters in any case), then a relative path that NamesInsideFolder
// accepts; a folder's own path may end with its backslash. Without
// `askSystem`, by its text alone: for a path the run made itself from one
// that was checked when it entered.
bool LiesInsideFolder(const char* path, const char* folder, bool askSystem = true);
