// The run as one order of steps: the journal begun, every entry extracted,
// the install marker written, the uninstall log updated, the run committed.
// The steps report failure and undo nothing; here alone a failed run is
// undone, whole, from the records it kept, and a complete one lets the
// copies of the host files it replaced go.
#include "engine/extraction.h"
#include "engine/install_job.h"
#include "engine/message_texts.h"
#include "engine/run_undo.h"
#include "engine/show_message.h"

StepResult InstallJob::RunExtraction(ProgressView* view) {
  // Every path's length is known before the run: an entry that cannot fit
  // fails the run at once, before anything is written, rather than one
  // entry after another once the run is under way.
  for (uint32_t i = 0; i < head.entryCount; ++i) {
    const package::PackageEntry& entry = head.entries[i];
    if (!entry.IsSkipped() && !PathFits(targetFolder, entry.relativePath)) {
      return StopWithMessage(kCreateFailed);
    }
  }
  // Nothing changes before the journal can say what is about to. (The
  // package reader accepts only header texts that end inside their fields.)
  const journal::RunRecord run{targetFolder, head.header.hostProductKey, uninstallLogPath,
                               markerKeyPath, head.header.packageId};
  CString setAside;
  const bool begun = journal.Begin(targetFolder, run, &setAside);
  if (!setAside.IsEmpty()) {
    CString message;
    message.Format(kJournalSetAside, setAside.c_str());
    ShowMessage(message, platform::kMbOk);
  }
  if (!begun) {
    return StopWithMessage(kCreateFailed);
  }
  if (ExtractEntries(view) != kGoOn || WriteInstallMarker() != kGoOn ||
      UpdateUninstallLog() != kGoOn) {
    RollBack();
    return kStop;
  }
  // Once the journal says the run is complete, a later start completes it.
  if (CommitRun() != kGoOn) {
    RollBack();
    return kStop;
  }
  journal::Records records;
  if (records.Take(journal.Kept())) DiscardCopies(records, targetFolder, false);
  journal.Remove();
  return kGoOn;
}

void InstallJob::RollBack() {
  // An open file cannot be deleted: the last output goes first.
  outputFile.Abort();
  const CString name = FieldString(head.header.packageId);
  const UndoScope scope{targetFolder, uninstallLogPath, markerKey.Get(), markerKeyPath, name};
  journal::Records records;
  // A host file still set aside is named only in the journal: the next
  // start tries again from it.
  if (records.Take(journal.Kept()) && UndoRun(records, scope)) {
    journal.Remove();
  } else {
    journal.Keep();
  }
}
