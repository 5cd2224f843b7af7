// Placeholder until the launch is built.
#include "engine/install_job.h"

void InstallJob::LaunchProgram() {}
