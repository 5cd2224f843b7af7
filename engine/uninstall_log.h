// The host's uninstall log as text: splitting what was read into lines, the
// line each created item gets, and the text appended for the new ones.
#pragma once

#include <cstddef>
#include <vector>

#include "kit/cstring.h"

namespace uninstall_log {

// The log's lines: every CR and every LF ends a piece, and the non-empty
// pieces are the lines, without their line ends. A last piece that no line
// end follows counts as a line too, since the update ends it before adding
// its own lines.
std::vector<CString> SplitLines(const char* data, size_t size);

// True when the log holds bytes and its last byte is neither CR nor LF.
bool LacksFinalLineEnd(const char* data, size_t size);

// The line of a created item: a folder (its last character a backslash)
// gets "ADDDIR " in front, a file is its path as it is.
CString LineFor(const char* item);

// What the update appends: one line ending in CR LF for every created item,
// oldest first, whose line is not among `existing` (compared byte for byte
// over the whole line); lines written here are not compared with each
// other. When anything is appended to a log whose last line has no line
// end, CR LF comes first.
CString TextToAppend(const std::vector<CString>& existing, const CStringList& items,
                         bool endLastLineFirst);

}  // namespace uninstall_log
