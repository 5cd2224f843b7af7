// The builder's manifest: a TOML file in UTF-8 that names the package's
// texts and its files. Loading it converts every text and path to code page
// 932, checks every width, and lists the files in a fixed order, so that the
// same manifest always gives the same package.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_writer.h"

namespace sfxpack {

struct Diagnostics {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

struct PlannedFile {
  std::filesystem::path source;  // the file to read
  std::string relativePath;      // installed path, code page 932, backslashes
  std::string displayPath;       // the same in UTF-8, for messages
  bool skip = false;
  bool compress = true;
};

struct PackagePlan {
  package::HeaderTexts texts;  // code page 932, line breaks as CR LF
  std::vector<PlannedFile> files;
};

// Parses `tomlText`; `baseDir` is the folder that relative sources are
// taken from, `name` the manifest's name for messages. False when any error
// was found (all are collected in `diagnostics`).
bool ParseManifest(const std::string& tomlText, const std::filesystem::path& baseDir,
                   const std::string& name, PackagePlan* plan, Diagnostics* diagnostics);

// Reads and parses the manifest file.
bool LoadManifest(const std::filesystem::path& manifest, PackagePlan* plan,
                  Diagnostics* diagnostics);

// The installer's dialogs are made for this many lines.
constexpr int kTitleLines = 3;
constexpr int kDescriptionLines = 6;

}  // namespace sfxpack
