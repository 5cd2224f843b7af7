// Placeholder until the extraction run is built; it refuses to go on.
#include "engine/install_job.h"

int InstallJob::RunExtraction() { return 0; }
int InstallJob::PrepareOutputFile(const package::PackageEntry&) { return 0; }
int InstallJob::WriteEntryData(const package::PackageEntry&) { return 0; }
void InstallJob::RecordWrittenFile() {}
void InstallJob::RollBack() {}
