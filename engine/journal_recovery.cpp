#include "engine/journal_recovery.h"

#include <cstring>

#include "engine/file_rights.h"
#include "engine/link_check.h"
#include "engine/message_texts.h"
#include "engine/run_journal.h"
#include "engine/run_undo.h"
#include "engine/show_message.h"
#include "text/path_text.h"

using pathtext::SamePath;

namespace {

// Acts on the journal under the name of `letter`, as FinishInterruptedRun
// does.
StepResult FinishJournal(char letter, const char* targetFolder, const char* hostKey,
                         const char* logPath, const char* markerKeyPath,
                         const char* markerName) {
  RunJournal found;
  if (!found.Open(journal::PathFor(targetFolder, letter))) return kGoOn;
  journal::Records records;
  const bool read = records.Read(found.File());
  // Cut off before its first record was whole: that run changed nothing.
  if (read && records.Size() == 0) {
    found.Remove();
    return kGoOn;
  }
  // On Windows NT only a journal that Administrators, SYSTEM or this
  // installer's user made, and only they may change, is acted on: anyone
  // who can write the folder can make a file of that name.
  journal::RunRecord run;
  if (!read || records.Count() == 0 || !records.Decode(0, &run) ||
      !SamePath(run.folder, targetFolder) || std::strcmp(run.hostKey, hostKey) != 0 ||
      !TrustedFile(found.Path(), true)) {
    found.Keep();
    return kGoOn;
  }

  // With the commit record the run was complete, and only its copies of
  // the replaced host files are left to discard; without it, the run is
  // undone. Only this host's log is put back.
  const bool committed = records.Has(journal::kCommit);
  bool complete = true;
  // The marker is put back or written again only where its key and value
  // name are the ones this start computes from the package: a journal
  // names any key it likes.
  const bool ownMarker = markerName[0] != '\0' && SamePath(run.markerKeyPath, markerKeyPath) &&
                         SamePath(run.markerName, markerName);
  const UndoScope scope{targetFolder, SamePath(run.logPath, logPath) ? logPath : "", nullptr,
                        markerKeyPath, ownMarker ? markerName : "", true};
  if (committed) {
    complete = DiscardCopies(records, targetFolder, true);
    complete &= RewriteMarker(records, scope);
  } else {
    complete = UndoRun(records, scope);
  }
  // What this start changed is on the disk before the journal goes.
  FlushChangedFolders(records, targetFolder);
  if (complete || records.Has(journal::kRetry)) {
    // A journal that could not be finished on an earlier start either is
    // given up rather than stop every later run.
    found.Remove();
    if (complete) {
      ShowMessage(committed ? kInterruptedCompleted : kInterruptedUndone, platform::kMbOk);
    }
    return kGoOn;
  }
  // What is left stays in the journal, marked as tried once; a record cut
  // short goes first, so that the mark can be read (cutting leaves the
  // position at the end). A journal that is not a plain file (a link, a
  // second name of another file) is neither cut nor marked: its name goes.
  if (!IsPlainFile(found.Path(), found.File())) {
    found.Remove();
  } else {
    if (found.File().SetLength(records.End())) found.Put(journal::RetryRecord{});
    found.Keep();
  }
  return StopWithMessage(kInterruptedLeftOver);
}

}  // namespace

StepResult FinishInterruptedRun(const char* targetFolder, const char* hostKey,
                                const char* logPath, const char* markerKeyPath,
                                const char* markerName) {
  // A journal under the second name was begun while the first was there,
  // so its run is the later one: it is undone first.
  for (char letter = journal::kSecond;; letter = journal::kFirst) {
    if (FinishJournal(letter, targetFolder, hostKey, logPath, markerKeyPath, markerName) !=
        kGoOn) {
      return kStop;
    }
    if (letter == journal::kFirst) return kGoOn;
  }
}
