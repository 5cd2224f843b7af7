// Recovery at start-up: a run ended from outside left its journal in the
// target folder; before anything else happens there, the next start undoes
// that run or, when the journal holds its commit record, completes it.
#pragma once

#include "engine/step_result.h"

// Acts on the journal in `targetFolder` (with its trailing backslash) of a
// run for the host `hostKey` with the uninstall log `logPath` (both empty
// without a host) and tells the user once. A journal of another folder or
// host, one that another installer holds open, or one whose first record is
// not whole is left alone; an empty one (its run ended before its first
// record reached the disk) is removed.
// Returns kStop when what could not be undone is kept for a later start
// (the user was told to close the other programs first); a journal that
// could not be finished on that later start either is given up then (what
// is left stays as it is: a host file still under its copy's name keeps
// its bytes there), and kGoOn.
StepResult FinishInterruptedRun(const char* targetFolder, const char* hostKey,
                                const char* logPath);
