// The sfxpack commands: build an installer from a manifest, and list,
// verify and extract an installer's package. Each writes its report to `out`
// and its errors and warnings to `err`, and returns the process exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "package/writer/package_writer.h"
#include "tools/sfxpack/manifest/manifest.h"
#include "tools/sfxpack/report/error_line.h"

namespace sfxpack {

// How the commands talk to the user.
struct Console {
  bool terminal = false;  // stderr is a terminal: a progress line may be drawn
  bool quiet = false;     // -q: errors and warnings only
  bool ShowProgress() const { return terminal && !quiet; }
};

struct BuildOptions {
  std::filesystem::path manifest;
  std::filesystem::path output;
  // Empty: installer-stub.exe beside the executable, else buildTreeStub.
  std::filesystem::path stub;
  // Where the Windows build of this source tree puts the stub, for the
  // native build's sfxpack, whose folder holds none; empty: nowhere else.
  std::filesystem::path buildTreeStub;
  // The command line's level; without one the manifest's, else best.
  std::optional<package::Compression> level;
  bool warningsAreErrors = false;  // --werror
  // --threads: how many threads the packing may use; 0 chooses from the
  // cores and the physical memory (see packing/pack_plan.h).
  unsigned threads = 0;
  // --sign: the signing command's words; wins over the manifest's
  // [installer] sign. Empty: the manifest's, if any.
  std::vector<std::string> signCommand;
  // --set KEY=VALUE, in the order given (a later one wins).
  std::vector<ManifestOverride> overrides;
  Console console;
  // For tests that change a file while it is built: called, from the
  // thread that packs it, just before entry `entry`'s file is read
  // (`read` false) and once it has been read (`read` true).
  std::function<void(size_t entry, bool read)> fileHook;
};

int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
int RunList(const std::filesystem::path& installer, std::ostream& out, std::ostream& err);
// Lists what a manifest would pack, and what its exclude patterns leave out;
// `quiet` folds repeated warnings as build does under -q.
int RunListManifest(const std::filesystem::path& manifest, std::ostream& out, std::ostream& err,
                    bool quiet = false, const std::vector<ManifestOverride>& overrides = {});
// `strict`: a package without an integrity record is an error.
int RunVerify(const std::filesystem::path& installer, const Console& console, std::ostream& out,
              std::ostream& err, bool strict = false);
int RunExtract(const std::filesystem::path& installer, const std::filesystem::path& dir,
               const Console& console, std::ostream& out, std::ostream& err);

// The whole command line: parses argv and runs the command. `terminal`
// tells whether `err` is a terminal; `buildTreeStub` is BuildOptions'.
int SfxpackMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool terminal = false, const std::filesystem::path& buildTreeStub = {});

}  // namespace sfxpack
