// The builder's manifest: a TOML file in UTF-8 that names the package's
// texts and its files. Loading it converts every text and path to code page
// 932, checks every width, checks that the installer can act on the
// registry names and the program, and lists the files in a fixed order, so
// that the same manifest always gives the same package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "package/writer/package_writer.h"
#include "tools/pe/icon_file.h"
#include "tools/pe/version_info.h"
#include "tools/sfxpack/system/file_stamp.h"

namespace sfxpack {

// Each message starts with the manifest's name and the line it is about
// ("m.toml:12: program: ..."), as compilers write them.
struct Diagnostics {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  // Warnings that come once per file or folder (a folder of links gives
  // dozens): which of `warnings` they are, so that -q can fold each kind
  // into one line (repeated_warnings.h).
  struct Repeated {
    size_t index;         // into `warnings`
    std::string kind;     // the same for every warning of the kind
    std::string place;    // "m.toml:7: [files] folder"
    std::string summary;  // the kind in the plural: "symbolic links to folders are left out"
    std::string item;     // what this one names: "'lib/x'"
  };
  std::vector<Repeated> repeated;
};

struct PlannedFile {
  std::filesystem::path source;  // the file to read
  std::string relativePath;      // installed path, code page 932, backslashes
  std::string displayPath;       // the same in UTF-8, for messages
  bool skip = false;
  bool compress = true;
  // Where the manifest names the file, for messages about it: the line of
  // its [[file]] source, or of the [files] folder that holds it.
  int line = 0;
  std::string where;  // "[[file]] #3" or "[files] folder"
  std::string named;  // "source 'big.dat'" or "'sub/big.dat'"
  FileStamp stamp;    // size and time when the manifest was loaded
};

// A file or folder below a payload folder that an exclude pattern left out.
struct ExcludedPath {
  std::string displayPath;  // relative to the payload folder, '/' between, UTF-8
  bool folder = false;      // everything below it is left out with it
  std::string pattern;      // the pattern that matched
};

// The [installer] table: what the installer's file tells about itself (its
// version resource) and the icon it shows. Texts in UTF-8.
struct InstallerSettings {
  std::string company;    // absent: the maker key
  std::string copyright;  // absent: no LegalCopyright
  pe::FourPartVersion version;  // absent: 0.0.0.0
  std::vector<pe::IconImage> iconImages;  // the icon file's images, checked; none: the stub's
  // sign: the signing command's words (UTF-8), {in} and {out} standing for
  // the unsigned and the signed file (no {out}: {in} is signed in place);
  // empty: not signed.
  std::vector<std::string> signCommand;
};

// A manifest key set from the command line (--set KEY=VALUE): the key
// dotted through tables ("installer.version"), with the entry's number
// through the [[file]] list ("file.2.path"). It wins over the manifest's
// value, or adds the key. VALUE is taken as a string for keys that hold
// text, and as a TOML value for the others (true, 120, ["*.psd"]).
struct ManifestOverride {
  std::string key;
  std::string value;
};

// Splits "KEY=VALUE"; false with `problem` set when there is no '=' or no key.
bool ParseOverride(const std::string& text, ManifestOverride* override, std::string* problem);

struct PackagePlan {
  package::HeaderTexts texts;  // code page 932, line breaks as CR LF
  std::vector<PlannedFile> files;
  std::optional<package::Compression> level;  // the manifest's `level`, if any
  std::vector<std::filesystem::path> folders;  // payload folders ([files] folder)
  std::vector<ExcludedPath> excluded;
  // The line that brings in the files ([files] folder, or the first
  // [[file]]), for messages about all of them.
  int filesLine = 0;
  InstallerSettings installer;
  // The --set keys, for the messages about what they set (whose lines are
  // negative: -1 for the first).
  std::vector<std::string> overriddenKeys;
};

// Where a message about `line` of the manifest `name` begins: "m.toml:12: ",
// "--set title: " for a value set from the command line, "m.toml: " for the
// whole manifest (line 0).
std::string PlanPlace(const PackagePlan& plan, const std::string& name, int line);

// Parses `tomlText`; `baseDir` is the folder that relative sources are
// taken from, `name` the manifest's name for messages. False when any error
// was found (all are collected in `diagnostics`). `manifest`, the manifest's
// own file if given, is left out of a payload folder that holds it, with a
// warning.
// `overrides` are applied to the parsed manifest before it is checked.
bool ParseManifest(const std::string& tomlText, const std::filesystem::path& baseDir,
                   const std::string& name, PackagePlan* plan, Diagnostics* diagnostics,
                   const std::filesystem::path& manifest = {},
                   const std::vector<ManifestOverride>& overrides = {});

// Reads and parses the manifest file.
bool LoadManifest(const std::filesystem::path& manifest, PackagePlan* plan,
                  Diagnostics* diagnostics, const std::vector<ManifestOverride>& overrides = {});

// The room an installed path leaves for the target folder that the
// installer puts before it (a full path holds 259 bytes), below which
// sfxpack warns: path_margin in the manifest, else this.
constexpr int kDefaultPathMargin = 100;
constexpr int kFullPathBytes = 259;

// The longest company or copyright text, in UTF-16 units: the version
// resource's blocks have 16-bit lengths, and Explorer shows one line.
constexpr size_t kInstallerTextLimit = 255;

// The installer's dialogs are made for this many lines.
constexpr int kTitleLines = 3;
constexpr int kDescriptionLines = 6;

}  // namespace sfxpack
