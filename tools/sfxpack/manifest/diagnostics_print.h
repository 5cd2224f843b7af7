// How the manifest's errors and warnings reach stderr. Under -q a kind of
// warning that comes once per file or folder (a folder of symbolic links
// gives dozens on every build) is folded into one line that counts them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/sfxpack/manifest/manifest.h"

namespace sfxpack {

// The warnings as -q shows them: every kind that came more than once as
// one line where its first one was, the others as they are.
std::vector<std::string> FoldRepeatedWarnings(const Diagnostics& diagnostics);

// Warnings first (as errors, marked, under --werror), then errors.
void PrintDiagnostics(const Diagnostics& diagnostics, bool warningsAreErrors, bool quiet,
                      std::ostream& err);

}  // namespace sfxpack
