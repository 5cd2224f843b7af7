// sfxpack list MANIFEST.toml: what a build of the manifest would pack, and
// what the exclude patterns of its payload folder leave out.
#include <cstdio>

#include "tools/sfxpack/report/counted.h"
#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/manifest/diagnostics_print.h"
#include "tools/sfxpack/dialog/dialog_text.h"
#include "tools/sfxpack/manifest/manifest.h"
#include "tools/sfxpack/manifest/plan_sizes.h"

namespace fs = std::filesystem;

namespace sfxpack {

// Works from the plan alone and packs nothing, so the sizes shown are those of the source files,
// not packed ones.
int RunListManifest(const fs::path& manifest, std::ostream& out, std::ostream& err, bool quiet,
                    const std::vector<ManifestOverride>& overrides) {
  PackagePlan plan;
  Diagnostics diagnostics;
  const bool planned = LoadManifest(manifest, &plan, &diagnostics, overrides);
  // Printed before the result is tested, so that a failed load shows its errors and a successful
  // one still shows its warnings.
  PrintDiagnostics(diagnostics, false, quiet, err);
  if (!planned) return kExitInvalid;

  // The empty case must be tested first, since the second test dereferences the optional. A level
  // that was set to best prints "best", without "(default)".
  const char* level = !plan.level                                  ? "best (default)"
                      : *plan.level == package::Compression::Fast ? "fast"
                                                                   : "best";
  out << manifest.u8string() << ": " << Counted(plan.files.size(), "file", "files") << ", level "
      << level << ", "
      << plan.excluded.size() << " left out by exclude patterns\n"
      << "install time: " << DescribeEstimate(EstimateOf(plan)) << "\n";
  // What the installer's file will say of itself ([installer]).
  const InstallerSettings& installer = plan.installer;
  out << "installer: version " << installer.version.Text();
  if (!installer.company.empty()) out << "; company \"" << installer.company << "\"";
  if (!installer.copyright.empty()) out << "; copyright \"" << installer.copyright << "\"";
  out << "; icon ";
  // Without icon images the list below prints nothing, so this text stands in its place.
  if (installer.iconImages.empty()) out << "the stub's own";
  for (size_t i = 0; i < installer.iconImages.size(); ++i)
    out << (i ? ", " : "") << installer.iconImages[i].Describe();
  out << "\n";
  PrintDialogText(LayOutDialogText(plan.texts, *OpenDialogFont()), out);
  char line[64];
  std::snprintf(line, sizeof line, "%12s  %-8s  %-4s  ", "size", "compress", "skip");
  out << line << "path\n";
  for (const PlannedFile& f : plan.files) {
    std::snprintf(line, sizeof line, "%12ju  %-8s  %-4s  ", uintmax_t{f.stamp.size},
                  f.compress ? "yes" : "no", f.skip ? "yes" : "no");
    out << line << f.displayPath << "\n";
  }
  // A folder is marked with a trailing slash, and the pattern is shown so that an unexpected
  // exclusion can be traced to its rule.
  for (const ExcludedPath& x : plan.excluded)
    out << "excluded  " << x.displayPath << (x.folder ? "/" : "") << "  (pattern " << x.pattern
        << ")\n";
  return kExitOk;
}

}  // namespace sfxpack
