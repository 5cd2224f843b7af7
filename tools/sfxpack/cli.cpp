// The sfxpack command line.
#include <CLI/CLI.hpp>

#include "tools/sfxpack/commands.h"

namespace fs = std::filesystem;

namespace sfxpack {

int SfxpackMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"sfxpack: builds self-extracting installers and lists, verifies and extracts "
               "their packages"};
  app.name("sfxpack");
  app.require_subcommand(1);

  std::string manifest, output, stub, level = "best";
  CLI::App* build = app.add_subcommand("build", "build an installer from a TOML manifest");
  build->add_option("MANIFEST", manifest, "the manifest (UTF-8 TOML)")->required();
  build->add_option("-o,--output", output, "the installer to write")->required();
  build->add_option("--stub", stub,
                    "the installer program (default: installer-stub.exe beside sfxpack)");
  build->add_option("--level", level, "compression level (default: best)")
      ->check(CLI::IsMember({"fast", "best"}));

  std::string installer, dir;
  CLI::App* list = app.add_subcommand("list", "print the package's header and entries");
  list->add_option("SETUP", installer, "the installer")->required();
  CLI::App* verify =
      app.add_subcommand("verify",
                         "check the package, its blocks against the integrity record, and "
                         "decode every data block");
  verify->add_option("SETUP", installer, "the installer")->required();
  bool strict = false;
  verify->add_flag("--strict", strict,
                   "a package without an integrity record is an error (exit 1)");
  CLI::App* extract =
      app.add_subcommand("extract", "write the package's entries under a folder");
  extract->add_option("SETUP", installer, "the installer")->required();
  extract->add_option("DIR", dir, "the folder to write under")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }

  if (*build) {
    BuildOptions options;
    options.manifest = fs::u8path(manifest);
    options.output = fs::u8path(output);
    options.stub = stub.empty() ? fs::path() : fs::u8path(stub);
    options.level = level == "fast" ? package::Compression::Fast : package::Compression::Best;
    return RunBuild(options, out, err);
  }
  if (*list) return RunList(fs::u8path(installer), out, err);
  if (*verify) return RunVerify(fs::u8path(installer), out, err, strict);
  if (*extract) return RunExtract(fs::u8path(installer), fs::u8path(dir), out, err);
  return kExitUsage;
}

}  // namespace sfxpack
