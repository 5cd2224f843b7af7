/*
 * Turns collected diagnostics into lines on a stream. PrintDiagnostics takes the warnings as
 * collected or, when quiet, a folded copy, and writes them ahead of the errors; the Diagnostics
 * itself stays unchanged.
 */
#include "tools/sfxpack/manifest/diagnostics_print.h"

#include <map>

#include "tools/sfxpack/report/error_line.h"

namespace sfxpack {

std::vector<std::string> FoldRepeatedWarnings(const Diagnostics& d) {
  std::map<std::string, size_t> counts;
  for (const Diagnostics::Repeated& r : d.repeated) ++counts[r.kind];
  std::map<size_t, std::string> folded;  // index of a kind's first -> its line
  std::vector<bool> dropped(d.warnings.size(), false);
  std::map<std::string, bool> seen;
  for (const Diagnostics::Repeated& r : d.repeated) {
    const size_t n = counts[r.kind];
    // A kind that came once keeps its own full text.
    if (n < 2) continue;
    dropped[r.index] = true;
    if (seen[r.kind]) continue;
    seen[r.kind] = true;
    folded[r.index] = r.place + ": " + std::to_string(n) + " " + r.summary + " (" + r.item +
                      " and " + std::to_string(n - 1) +
                      " more; without -q each is named)";
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < d.warnings.size(); ++i) {
    if (auto it = folded.find(i); it != folded.end()) out.push_back(it->second);
    if (!dropped[i]) out.push_back(d.warnings[i]);
  }
  return out;
}

void PrintDiagnostics(const Diagnostics& diagnostics, bool warningsAreErrors, bool quiet,
                      std::ostream& err) {
  const std::vector<std::string> warnings =
      quiet ? FoldRepeatedWarnings(diagnostics) : diagnostics.warnings;
  for (const std::string& w : warnings)
    (warningsAreErrors ? ErrorLine(err) : WarningLine(err))
        << w << (warningsAreErrors ? " [--werror]" : "") << "\n";
  for (const std::string& e : diagnostics.errors) ErrorLine(err) << e << "\n";
}

}  // namespace sfxpack
