// The one undo of a run, from its records: the rollback of a failed run
// works on the records the run kept (RunJournal::Kept), the recovery at
// start-up on the records read from a journal a run ended from outside left
// behind. One set of rules for both: nothing outside the target folder is
// touched but the run's own copies in the volume's root.
#pragma once

#include "engine/journal_records.h"
#include "kit/cstring.h"
#include "platform/services.h"

// Where a run took place, and what of the machine its undo may touch.
struct UndoScope {
  const char* folder;          // the target folder, with its trailing backslash
  const char* logPath;         // the uninstall log its L records put back; "" for none
  platform::RegKey markerKey;  // the open install-marker key; null: opened by its path
  const char* markerKeyPath;   // the install-marker key under HKEY_CURRENT_USER
  const char* markerName;      // the install marker's value name; "" for none
  // Records read from a journal on the disk, which anyone who can write the
  // folder may have made: each path is read again as the system reads it.
  // A run's own records hold paths checked as they entered.
  bool fromDisk = false;
};

// Undoes the run of `records`, newest record first: the log cut back to its
// length and given back its attributes, the marker as it was, the files the
// run made deleted, every host file it set aside put back in its place, the
// folders it made removed (those that hold nothing else). Every step looks
// at what is there, so that undoing again what is undone already (an undo
// ended from outside in its turn) changes nothing; a record naming a path
// outside the scope is passed over. True when all of it is as before the
// run.
bool UndoRun(const journal::Records& records, const UndoScope& scope);

// After a complete run: deletes the copies of the host files it set aside
// (those still there, where a run puts them), and has those that cannot be
// deleted now deleted at the next restart. False when it left one alone:
// one behind a link, or a folder or link under a copy's name.
bool DiscardCopies(const journal::Records& records, const char* folder, bool fromDisk);

// After a complete run: writes again the install marker's value that its
// commit record carries (a power cut may have lost the run's own write).
// True when there is none to write or it is written.
bool RewriteMarker(const journal::Records& records, const UndoScope& scope);
