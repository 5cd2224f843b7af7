// The sfxpack command line.
#include <CLI/CLI.hpp>

#include "tools/version.h"
#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/system/run_command.h"
#include "tools/sfxpack/signing/signing.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

// A manifest is listed instead of an installer when its name says so.
bool IsManifestName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".toml";
}

}  // namespace

int SfxpackMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool terminal, const fs::path& buildTreeStub) {
  CLI::App app{"sfxpack: builds self-extracting installers and lists, verifies and extracts "
               "their packages"};
  app.name("sfxpack");
  app.require_subcommand(1);
  app.fallthrough();
  app.allow_windows_style_options(false);  // "/path" is a file, not an option
  app.set_version_flag("--version", std::string("sfxpack ") + tools::kToolsVersion + " (" +
                                        tools::kToolsPlatform + ")");
  Console console;
  console.terminal = terminal;
  app.add_flag("-q,--quiet", console.quiet,
               "print errors and warnings only: no progress line, no report");

  std::string manifest, output, stub, level, sign;
  bool werror = false;
  unsigned threads = 0;
  CLI::App* build = app.add_subcommand("build", "build an installer from a TOML manifest");
  build->add_option("MANIFEST", manifest, "the manifest (UTF-8 TOML)")->required();
  build->add_option("-o,--output", output, "the installer to write")->required();
  build->add_option("--stub", stub,
                    "the installer program (default: installer-stub.exe beside sfxpack; for "
                    "the native build, the one the Windows build of its tree made)");
  build->add_option("--level", level,
                    "compression level; wins over the manifest's level (default: best)")
      ->check(CLI::IsMember({"fast", "best"}));
  build->add_flag("--werror", werror, "treat warnings about the manifest as errors");
  build->add_option("--threads", threads,
                    "threads for packing (default: the cores, as many as half the physical "
                    "memory holds at the best level)")
      ->check(CLI::Range(1u, 256u));
  CLI::Option* signOption = build->add_option("--sign", sign,
                    "sign the installer with this command before it is put in place: words "
                    "split at blanks (no shell; quotes group), {in} the unsigned file, {out} the "
                    "signed one (without {out}, {in} is signed in place); wins over [installer] "
                    "sign");
  // --set and --accept-long-install change the manifest, for build and for
  // list MANIFEST.toml alike.
  std::vector<std::string> sets;
  bool acceptLong = false;
  const char* setHelp =
      "set a manifest key, winning over the manifest (repeatable): title=..., "
      "installer.version=1.2.3.4, files.compress=false, file.2.path=...";
  const char* acceptHelp =
      "accept an install estimated above one hour (as accept_long_install = true)";
  build->add_option("--set", sets, setHelp)->type_name("KEY=VALUE")->allow_extra_args(false);
  build->add_flag("--accept-long-install", acceptLong, acceptHelp);

  std::string installer, dir;
  CLI::App* list = app.add_subcommand(
      "list", "print an installer's header and entries, or what a manifest (NAME.toml) would "
              "pack and what its exclude patterns leave out");
  list->add_option("SETUP", installer, "the installer, or a manifest ending in .toml")
      ->required();
  list->add_option("--set", sets, setHelp)->type_name("KEY=VALUE")->allow_extra_args(false);
  list->add_flag("--accept-long-install", acceptLong, acceptHelp);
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
    if (e.get_exit_code() != 0) {
      // A word that is no command leaves the command missing; say what was
      // given instead of only that a command is required.
      const std::vector<std::string> given = app.remaining();
      if (app.get_subcommands().empty() && !given.empty()) {
        ErrorLine(err) << (given[0].rfind('-', 0) == 0 ? "unknown option '" : "unknown command '")
                       << given[0] << "'\n";
        err << "Run with --help for more information.\n";
        return kExitUsage;
      }
      // CLI11's message, in the form of every other error line.
      ErrorLine(err) << e.what() << "\n";
      err << "Run with --help for more information.\n";
      return kExitUsage;
    }
    app.exit(e, out, err);
    return kExitOk;
  }

  std::vector<ManifestOverride> overrides;
  for (const std::string& text : sets) {
    ManifestOverride o;
    std::string problem;
    if (!ParseOverride(text, &o, &problem)) {
      ErrorLine(err) << "--set: " << problem << "\n";
      return kExitUsage;
    }
    overrides.push_back(o);
  }
  if (acceptLong) overrides.push_back({"accept_long_install", "true"});
  if (*list && (!overrides.empty()) && !IsManifestName(installer)) {
    ErrorLine(err) << "--set and --accept-long-install apply to a manifest, not to an installer\n";
    return kExitUsage;
  }

  if (*build) {
    BuildOptions options;
    options.overrides = overrides;
    options.manifest = fs::u8path(manifest);
    options.output = fs::u8path(output);
    options.stub = stub.empty() ? fs::path() : fs::u8path(stub);
    options.buildTreeStub = buildTreeStub;
    if (!level.empty())
      options.level = level == "fast" ? package::Compression::Fast : package::Compression::Best;
    options.warningsAreErrors = werror;
    options.threads = threads;
    options.console = console;
    if (signOption->count() > 0) {
      std::string problem;
      if (!SplitCommand(sign, &options.signCommand, &problem) ||
          !CheckSigningCommand(options.signCommand, &problem)) {
        ErrorLine(err) << "--sign: " << problem << "\n";
        return kExitUsage;
      }
    }
    return RunBuild(options, out, err);
  }
  if (*list) {
    if (IsManifestName(installer))
      return RunListManifest(fs::u8path(installer), out, err, console.quiet, overrides);
    return RunList(fs::u8path(installer), out, err);
  }
  if (*verify) return RunVerify(fs::u8path(installer), console, out, err, strict);
  if (*extract) return RunExtract(fs::u8path(installer), fs::u8path(dir), console, out, err);
  return kExitUsage;
}

}  // namespace sfxpack
