// Every text the installer shows the user, defined once: the message boxes
// of each step and the folder browser's. The tests compare with these.
#pragma once

// Start-up.
extern const char kVersionMessage[];
extern const char kOutOfMemory[];
extern const char kDamagedPackage[];
// The target folder.
extern const char kRegistryError[];
extern const char kFileOpenError[];
extern const char kReinstallQuestion[];
extern const char kChooseFolderPrompt[];
extern const char kBrowserTitle[];
extern const char kAbortQuestion[];
extern const char kNoFreeSpace[];
// The extraction.
extern const char kCreateFailed[];
extern const char kDataFailed[];
extern const char kDecoderError[];
extern const char kRegistryFailed[];
extern const char kLogFailed[];
extern const char kExtractFinished[];
extern const char kExtractFailed[];
extern const char kExtractCancelled[];
// A run ended from outside, finished by the next start: undone, completed,
// or not wholly undone (kept for a later start).
extern const char kInterruptedUndone[];
extern const char kInterruptedCompleted[];
extern const char kInterruptedLeftOver[];
// A file under the journal's name that no start could act on, set aside;
// "%s" is its new name.
extern const char kJournalSetAside[];
// The program's start; "%s" is the program's path.
extern const char kLaunchFailed[];
