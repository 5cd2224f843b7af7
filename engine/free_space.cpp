// Placeholder until the operation is built; it refuses to go on.
#include "engine/install_job.h"

int InstallJob::CheckFreeSpace() { return 0; }
