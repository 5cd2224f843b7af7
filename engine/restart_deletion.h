// Files that cannot be deleted now, handed to Windows to delete at its next
// start: on Windows NT by MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT, on
// Windows 9x by "NUL=<short path>" lines in the [rename] section of
// WININIT.INI in the Windows folder.
#pragma once

#include "kit/cstring.h"

// Schedules the files of `paths` (full paths of existing files) for deletion
// at the next restart. True when every one was scheduled.
bool ScheduleDeletionAtRestart(const CStringList& paths);
