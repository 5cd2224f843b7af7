// Placeholder until the completion steps are built; they refuse to go on.
#include "engine/install_job.h"

int InstallJob::WriteInstallMarker() { return 0; }
int InstallJob::UpdateUninstallLog() { return 0; }
