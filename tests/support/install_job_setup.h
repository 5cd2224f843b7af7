// Sets an InstallJob up by hand, for the tests (and fuzz targets) that run
// one operation of the install without the ones before it: the parts a
// test fills in itself, as the earlier steps would have.
#pragma once

#include "engine/install_job.h"

class InstallJobSetup {
 public:
  static package::PackageHead& Head(InstallJob& job) { return job.head; }
  static package::PackageHeader& Header(InstallJob& job) { return job.head.header; }
  static CString& TargetFolder(InstallJob& job) { return job.targetFolder; }
  static CString& UninstallLogPath(InstallJob& job) { return job.uninstallLogPath; }
  static RegKeyHolder& MarkerKey(InstallJob& job) { return job.markerKey; }
  static CFile& PackageFile(InstallJob& job) { return job.packageFile; }
  static std::unique_ptr<uint32_t[]>& BlockCrcs(InstallJob& job) { return job.blockCrcs; }
  static CreatedItemList& CreatedItems(InstallJob& job) { return job.createdItems; }

  // Single steps of the run, taken on their own (outside RunExtraction
  // they have no journal file; the records stay in memory).
  static StepResult UpdateUninstallLog(InstallJob& job) { return job.UpdateUninstallLog(); }
  // Undoes what the job's last run did, from the records it kept.
  static void RollBack(InstallJob& job) { job.RollBack(); }
};
