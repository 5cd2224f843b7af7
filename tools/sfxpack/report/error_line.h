// How sfxpack reports: the process exit codes, and the prefixes of its error
// and warning lines. Kept apart from the commands so that any part of the
// tool can report a problem without depending on the package writer.
#pragma once

#include <ostream>

namespace sfxpack {

enum ExitCode { kExitOk = 0, kExitInvalid = 1, kExitUsage = 2 };

// Every error line begins "sfxpack: error: ", every warning "sfxpack: warning: ".
std::ostream& ErrorLine(std::ostream& err);
std::ostream& WarningLine(std::ostream& err);

}  // namespace sfxpack
