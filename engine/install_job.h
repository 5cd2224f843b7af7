// InstallJob: everything one run of the installer knows and owns, and every
// operation of the install. Each group of operations lives in its own file:
//   install_job.cpp      construction from the command line, Close, destruction
//   read_package.cpp     ReadPackage
//   integrity_check.cpp  BlockMatchesRecord
//   target_folder.cpp    ResolveTargetFolder with LookUpHost and
//                        ChooseFolder (the folder browser, target_folder.h);
//                        the run left by a killed installer is finished
//                        there (journal_recovery.h)
//   free_space.cpp       CheckFreeSpace
//   install_run.cpp      RunExtraction, which orders the run's steps and
//                        alone decides to undo them (RollBack)
//   extraction.cpp       ExtractEntries, PrepareOutputFile, WriteEntryData,
//                        RecordWrittenFile
//   completion.cpp       WriteInstallMarker, UpdateUninstallLog, CommitRun
//   launch.cpp           LaunchProgram
// The steps report a failure and never undo anything themselves: the run's
// journal (run_journal.h, its records in journal_records.h) holds what each
// is about to do, and the one undo (run_undo.h) works from its records. What
// they rest on, a file each: setting a host file aside (set_aside.h),
// deleting a file even when read-only (file_removal.h), the deletes and
// renames of the undo tried again on a sharing violation
// (retried_removal.h), the deletion at the next restart
// (restart_deletion.h), the uninstall log's text (uninstall_log.h), the
// messages (message_texts.h, show_message.h) and the debug channel
// (failure_report.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/cstring_text.h"
#include "engine/progress_view.h"
#include "engine/reg_key_holder.h"
#include "engine/run_journal.h"
#include "engine/step_result.h"
#include "kit/cfile.h"
#include "kit/cstring.h"
#include "package/field_text.h"
#include "package/package_head.h"
#include "package/records.h"

// What the run has created on disk, oldest first. A folder item is the full
// path with a trailing backslash; a file item is the file's full path.
using CreatedItemList = CStringList;

class InstallJob {
 public:
  // Cuts the program's own path out of the command line.
  explicit InstallJob(const char* commandLine);
  ~InstallJob();
  InstallJob(const InstallJob&) = delete;
  InstallJob& operator=(const InstallJob&) = delete;

  // Closes both files and the install-marker key and frees the entry table
  // (the entry count goes back to 0). The header, the first block offset,
  // the texts and the created items stay.
  void Close();

  // The header's texts, each bounded by its field.
  CString GetTitle() const { return FieldString(head.header.title); }
  CString GetDescription() const { return FieldString(head.header.description); }

  // The package's head as ReadPackage read it: the header, the entry count
  // with its table (none before the read and after Close), and where the
  // data blocks start.
  const package::PackageHeader& Header() const { return head.header; }
  uint32_t EntryCount() const { return head.entryCount; }
  const package::PackageEntry* EntryTable() const { return head.entries.get(); }
  // The head lies inside the file, so its end fits 32 bits.
  uint32_t FirstBlockOffset() const { return static_cast<uint32_t>(head.firstBlockOffset); }
  // The integrity record's block CRCs, one per entry; null without a record.
  const uint32_t* BlockCrcs() const { return blockCrcs.get(); }

  // The program's own path, cut out of the command line (empty when it did
  // not fit).
  const char* OwnProgramPath() const { return ownProgramPath; }
  // Where the entries go, with a trailing backslash (ResolveTargetFolder).
  const CString& TargetFolder() const { return targetFolder; }
  // The host's uninstall log; empty without a host.
  const CString& UninstallLogPath() const { return uninstallLogPath; }
  // Whether the job holds the host's install-marker key, and the key.
  bool HoldsMarkerKey() const { return markerKey.IsHeld(); }
  platform::RegKey MarkerKey() const { return markerKey.Get(); }
  const CFile& PackageFile() const { return packageFile; }
  const CFile& OutputFile() const { return outputFile; }
  const CreatedItemList& CreatedItems() const { return createdItems; }

  // Each returns kGoOn to go on and kStop to stop, after showing its own
  // message.
  StepResult ReadPackage();
  // Whether the package has an integrity record, whose block CRCs the run
  // checks.
  bool HasBlockCrcs() const { return blockCrcs != nullptr; }
  // True when `blockCrc`, the CRC-32 of block `index` as read, is the one
  // the record holds, or the package has no record.
  bool BlockMatchesRecord(uint32_t index, uint32_t blockCrc) const;
  StepResult ResolveTargetFolder();
  StepResult CheckFreeSpace();
  // The run reports to `view` (none: null), which it holds only until it
  // returns. A run that fails is undone whole.
  StepResult RunExtraction(ProgressView* view);
  void LaunchProgram();

  // Sets a job up by hand for the tests (tests/support/install_job_setup.h).
  friend class InstallJobSetup;

 private:
  // The steps of the run, in its order. Each reports whether it went well
  // and leaves the undo to RunExtraction.
  StepResult ExtractEntries(ProgressView* view);
  StepResult PrepareOutputFile(const package::PackageEntry& entry);
  StepResult WriteEntryData(const package::PackageEntry& entry, uint32_t index,
                            ProgressView* view);
  void RecordWrittenFile();
  StepResult WriteInstallMarker();
  StepResult UpdateUninstallLog();
  // The commit record, once what the run made is on the disk.
  StepResult CommitRun();
  // Undoes the run from the records it kept; keeps the journal for the next
  // start when something could not be undone.
  void RollBack();

  // The two ways to the target folder: the host's uninstall entry, or the
  // user's choice in the folder browser.
  StepResult LookUpHost();
  StepResult ChooseFolder();

  // The fields, in the order of the record.
  char ownProgramPath[package::kMaxPath];
  CString targetFolder;
  CFile packageFile;
  CFile outputFile;
  CString uninstallLogPath;
  RegKeyHolder markerKey;
  // The header, the entry count and table, and the first block offset, as
  // one value; the job holds a count only together with its table.
  package::PackageHead head;
  // One CRC per entry's block from the integrity record; null without one.
  std::unique_ptr<uint32_t[]> blockCrcs;
  CreatedItemList createdItems;
  // The run's journal, with the records the run keeps for its own undo.
  RunJournal journal;
  // Every output file the run opened, as the file layer names it: a file
  // the run wrote itself is overwritten in place, never set aside.
  CStringList openedOutputs;
  // The install-marker key's path under HKEY_CURRENT_USER, for the journal.
  CString markerKeyPath;
};
