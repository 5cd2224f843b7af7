#include "tools/sfxpack/manifest/manifest.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "tools/sfxpack/dialog/dialog_text.h"
#include "tools/sfxpack/manifest/exclude.h"
#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/manifest/install_estimate.h"
#include "tools/sfxpack/manifest/plan_sizes.h"
#include "tools/sfxpack/text/relative_path.h"
#include "tools/sfxpack/signing/signing.h"
#include "tools/sfxpack/text/text_cp932.h"
#include "ui/layout.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

struct TextField {
  const char* key;
  size_t width;  // with the terminator
  bool lineBreaks;  // title and description may hold line breaks
  std::string package::HeaderTexts::*member;
};

const TextField kTextFields[] = {
    {"title", package::kTitleWidth, true, &package::HeaderTexts::title},
    {"description", package::kDescriptionWidth, true, &package::HeaderTexts::description},
    {"program", package::kProgramWidth, false, &package::HeaderTexts::programText},
    {"arguments", package::kArgumentsWidth, false, &package::HeaderTexts::argumentText},
    {"host_product_key", package::kHostProductKeyWidth, false,
     &package::HeaderTexts::hostProductKey},
    {"maker_key", package::kMakerKeyWidth, false, &package::HeaderTexts::makerKey},
    {"package_id", package::kPackageIdWidth, false, &package::HeaderTexts::packageId},
};

// Collects the messages, each with the manifest's name and a line (or the
// --set that gave the value).
class Checker {
 public:
  Checker(const std::string& name, const PackagePlan* plan, Diagnostics* d)
      : name_(name), plan_(plan), d_(d) {}
  void Error(int line, const std::string& where, const std::string& text) {
    d_->errors.push_back(Prefix(line) + where + ": " + text);
  }
  void Warning(int line, const std::string& where, const std::string& text) {
    d_->warnings.push_back(Prefix(line) + where + ": " + text);
  }
  // A warning of a kind that comes once per file or folder: `summary` says
  // the kind in the plural, `item` what this one names.
  void RepeatedWarning(int line, const std::string& where, const std::string& text,
                       const std::string& kind, const std::string& summary,
                       const std::string& item) {
    d_->repeated.push_back({d_->warnings.size(), kind, Prefix(line) + where, summary, item});
    Warning(line, where, text);
  }
  size_t ErrorCount() const { return d_->errors.size(); }

 private:
  std::string Prefix(int line) const { return PlanPlace(*plan_, name_, line); }
  std::string name_;
  const PackagePlan* plan_;
  Diagnostics* d_;
};

// A value set from the command line is parsed from a text of its own,
// whose source name says which --set it is: "--set#0" for the first.
constexpr char kOverrideSource[] = "--set#";

// The node's manifest line; for a value set from the command line, the
// negative line that PlanPlace names as its --set.
int LineOf(const toml::node& node) {
  const toml::source_region& source = node.source();
  const size_t prefix = sizeof kOverrideSource - 1;
  if (source.path && source.path->compare(0, prefix, kOverrideSource) == 0)
    return -1 - std::stoi(source.path->substr(prefix));
  return static_cast<int>(source.begin.line);
}

// The keys whose values are no text: an override gives them a TOML value.
bool TakesTomlValue(const std::string& key) {
  static const std::set<std::string> kKeys = {"compress", "exclude_defaults", "skip",
                                              "exclude", "sign", "accept_long_install",
                                              "path_margin"};
  return kKeys.count(key) != 0;
}

// VALUE as a TOML basic string, for a key that holds text.
std::string QuoteToml(const std::string& value) {
  std::string quoted = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// Puts each --set value into the parsed manifest, replacing what it holds
// at that key. False when an override cannot be applied (each has its
// message, on its own --set).
bool ApplyOverrides(toml::table& root, const std::vector<ManifestOverride>& overrides,
                    Checker& check) {
  bool applied = true;
  for (size_t i = 0; i < overrides.size(); ++i) {
    const ManifestOverride& o = overrides[i];
    const int line = -1 - static_cast<int>(i);
    std::vector<std::string> path;
    for (size_t start = 0;;) {
      const size_t dot = o.key.find('.', start);
      path.push_back(o.key.substr(start, dot == std::string::npos ? std::string::npos
                                                                   : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (std::any_of(path.begin(), path.end(), [](const std::string& p) { return p.empty(); })) {
      check.Error(line, "--set", "'" + o.key + "' has an empty part");
      applied = false;
      continue;
    }
    // Down the tables (made where missing) and [[file]] entries by number.
    toml::table* table = &root;
    std::string problem;
    for (size_t k = 0; k + 1 < path.size() && problem.empty(); ++k) {
      toml::node* child = table->get(path[k]);
      if (!child) {
        // A table made for the override carries its source, so that what
        // follows from it (both forms of file list) names the --set.
        toml::parse_result made =
            toml::parse(std::string_view("v = {}"), kOverrideSource + std::to_string(i));
        table = table->insert_or_assign(path[k], std::move(*made.table().get("v")))
                    .first->second.as_table();
      } else if (toml::table* t = child->as_table()) {
        table = t;
      } else if (toml::array* list = child->as_array()) {
        const std::string& number = path[++k];
        const bool digits = !number.empty() && number.size() < 9 &&
                            std::all_of(number.begin(), number.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        const size_t n = digits ? std::stoul(number) : 0;
        if (k + 1 >= path.size() || n < 1 || n > list->size() || !list->get(n - 1)->as_table())
          problem = "'" + path[k - 1] + "' is a list of " + std::to_string(list->size()) +
                    " entries: name one by its number, from 1 ('" + path[k - 1] +
                    ".1.KEY')";
        else
          table = list->get(n - 1)->as_table();
      } else {
        problem = "'" + path[k] + "' is not a table";
      }
    }
    if (problem.empty() && table->get(path.back()) && table->get(path.back())->is_array_of_tables())
      problem = "'" + path.back() + "' is a list of tables: set a key of one of its entries";
    if (!problem.empty()) {
      check.Error(line, "--set", problem);
      applied = false;
      continue;
    }
    const std::string text = TakesTomlValue(path.back()) ? o.value : QuoteToml(o.value);
    toml::parse_result value =
        toml::parse(std::string_view("v = " + text), kOverrideSource + std::to_string(i));
    if (!value || !value.table().get("v")) {
      check.Error(line, "--set", "'" + o.value + "' is not a TOML value (true, 120, [\"*.psd\"])");
      applied = false;
      continue;
    }
    table->insert_or_assign(path.back(), std::move(*value.table().get("v")));
  }
  return applied;
}

// What the checks across fields need to know about each text: where it was
// written and whether it was refused (a refused text is checked no further,
// so that one fault gives one message).
struct TextState {
  int line = 0;
  bool given = false;
  bool refused = false;
};

// LF, CR LF and a lone CR all become CR LF, as the installer's texts hold them.
std::string ToCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

bool ConvertText(const TextField& field, const std::string& utf8, int line, Checker& check,
                 package::HeaderTexts* texts) {
  for (unsigned char c : utf8) {
    const bool lineBreak = c == '\n' || c == '\r';
    if ((c < 0x20 || c == 0x7F) && !(field.lineBreaks && (lineBreak || c == '\t'))) {
      check.Error(line, field.key,
                  field.lineBreaks ? "contains a control character (only line breaks and tabs may)"
                                   : "contains a line break or another control character");
      return false;
    }
  }
  std::string cp932;
  ConversionFailure failure;
  if (!Utf8ToCp932(field.lineBreaks ? ToCrLf(utf8) : utf8, &cp932, &failure)) {
    check.Error(line, field.key, "contains " + DescribeFailure(failure));
    return false;
  }
  if (cp932.size() > field.width - 1) {
    check.Error(line, field.key,
                "is " + std::to_string(cp932.size()) +
                    " bytes in code page 932; the field holds at most " +
                    std::to_string(field.width - 1) + " (" + std::to_string(field.width) +
                    " with the terminator)");
    return false;
  }
  texts->*field.member = cp932;
  return true;
}

void WarnLines(const package::HeaderTexts& texts, const std::map<std::string, TextState>& state,
               Checker& check) {
  const int title = CountTextLines(texts.title.c_str());
  if (title > kTitleLines)
    check.Warning(state.at("title").line, "title",
                  "needs " + std::to_string(title) + " lines; the dialogs are made for " +
                      std::to_string(kTitleLines) + " and will grow");
  const int description = CountTextLines(texts.description.c_str());
  if (description > kDescriptionLines)
    check.Warning(state.at("description").line, "description",
                  "needs " + std::to_string(description) + " lines; the main dialog is made for " +
                      std::to_string(kDescriptionLines) + " and will grow");
  // What the dialog draws of both, in the dialogs' font.
  for (const LayoutMessage& m : CheckDialogText(LayOutDialogText(texts, *OpenDialogFont()))) {
    const char* key = m.aboutTitle ? "title" : "description";
    if (m.error)
      check.Error(state.at(key).line, key, m.text);
    else
      check.Warning(state.at(key).line, key, m.text);
  }
}

// False when the table holds a key it may not (each has its message).
bool CheckKeys(const toml::table& table, const std::set<std::string>& allowed,
               const std::string& where, Checker& check) {
  bool known = true;
  for (const auto& [key, value] : table) {
    if (allowed.count(std::string(key.str()))) continue;
    check.Error(LineOf(value), where, "unknown key '" + std::string(key.str()) + "'");
    known = false;
  }
  return known;
}

// A bool option; absent gives `fallback`.
bool BoolOption(const toml::table& table, const char* key, bool fallback, const std::string& where,
                Checker& check) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (auto v = node->value<bool>()) return *v;
  check.Error(LineOf(*node), where, std::string(key) + " must be true or false");
  return fallback;
}

// A string option; `refused` tells a value of another type from a missing one.
const std::string* StringOption(const toml::table& table, const char* key,
                                const std::string& where, Checker& check,
                                bool* refused = nullptr) {
  const toml::node* node = table.get(key);
  if (!node) return nullptr;
  if (const auto* s = node->as_string()) return &s->get();
  check.Error(LineOf(*node), where, std::string(key) + " must be a string");
  if (refused) *refused = true;
  return nullptr;
}

// [installer] sign: an array of words naming {in} (and {out}, unless the
// tool signs in place).
void ReadSigningCommand(const toml::node& node, PackagePlan* plan, Checker& check) {
  const toml::array* words = node.as_array();
  std::vector<std::string> command;
  if (words) {
    for (const toml::node& word : *words) {
      const auto* text = word.as_string();
      if (!text) {
        words = nullptr;
        break;
      }
      command.push_back(text->get());
    }
  }
  if (!words) {
    check.Error(LineOf(node), "[installer] sign",
                "must be an array of words (strings), e.g. [\"osslsigncode\", \"sign\", ..., "
                "\"-in\", \"{in}\", \"-out\", \"{out}\"]");
    return;
  }
  std::string problem;
  if (!CheckSigningCommand(command, &problem)) {
    check.Error(LineOf(node), "[installer] sign", problem);
    return;
  }
  plan->installer.signCommand = command;
}

// The `exclude` list and `exclude_defaults` of [files].
std::vector<std::string> ExcludePatterns(const toml::table& files, Checker& check) {
  std::vector<std::string> patterns;
  if (BoolOption(files, "exclude_defaults", true, "[files]", check))
    patterns = DefaultExcludes();
  const toml::node* node = files.get("exclude");
  if (!node) return patterns;
  const toml::array* list = node->as_array();
  if (!list) {
    check.Error(LineOf(*node), "[files]", "exclude must be a list of patterns");
    return patterns;
  }
  for (const toml::node& item : *list) {
    const auto* s = item.as_string();
    if (!s || s->get().empty()) {
      check.Error(LineOf(item), "[files] exclude", "every pattern must be a non-empty string");
      continue;
    }
    patterns.push_back(s->get());
  }
  return patterns;
}

// What a walk through the payload folder needs and finds.
struct FolderWalk {
  fs::path root;
  const ExcludeList* excludes;
  fs::path manifest;
  int line;
  bool compress;
  PackagePlan* plan;
  std::vector<PlannedFile> found;
};

// Lists `dir` below the payload folder, and the folders below it. Symbolic
// links to folders are not followed (a link could lead back up, or out of
// the folder); exclude patterns see them as the folders they lead to.
void WalkFolder(FolderWalk& walk, const fs::path& dir, Checker& check) {
  const int line = walk.line;
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  // The folder that could not be read is named, not the payload folder.
  if (ec) {
    check.Error(line, "[files] folder", "cannot list '" + dir.u8string() + "': " + ec.message());
    return;
  }
  // In name order, so that the messages come in the same order everywhere.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename() < b.path().filename();
            });
  for (const fs::directory_entry& entry : entries) {
    const fs::path& path = entry.path();
    const std::string relative = path.lexically_relative(walk.root).generic_u8string();
    std::error_code sec;
    const bool isFolder = entry.is_directory(sec);
    const bool isLink = entry.is_symlink(sec);
    if (const std::string* pattern = walk.excludes->Match(relative, isFolder)) {
      walk.plan->excluded.push_back({relative, isFolder, *pattern});
      continue;
    }
    if (isLink && isFolder) {
      check.RepeatedWarning(line, "[files] folder",
                            "'" + relative + "' is a symbolic link to a folder and is left out",
                            "folder link", "symbolic links to folders are left out",
                            "'" + relative + "'");
      continue;
    }
    if (isFolder) {
      if (fs::is_empty(path, sec) && !sec)
        check.RepeatedWarning(
            line, "[files] folder",
            "empty folder '" + relative + "' is left out (a package holds files only)",
            "empty folder", "empty folders are left out",
            "'" + relative + "'");
      else
        WalkFolder(walk, path, check);
      continue;
    }
    if (isLink && !fs::exists(path, sec)) {
      check.RepeatedWarning(line, "[files] folder",
                            "'" + relative + "' is a symbolic link to '" +
                                fs::read_symlink(path, sec).u8string() +
                                "', which does not exist, and is left out",
                            "dangling link", "symbolic links to nothing are left out",
                            "'" + relative + "'");
      continue;
    }
    if (!entry.is_regular_file(sec)) {
      check.RepeatedWarning(line, "[files] folder",
                            "'" + relative + "' is not a regular file and is left out",
                            "not a file", "paths that are not regular files are left out",
                            "'" + relative + "'");
      continue;
    }
    // The manifest beside its payload is the packager's, not the user's.
    if (!walk.manifest.empty() && fs::equivalent(path, walk.manifest, sec)) {
      check.Warning(line, "[files] folder",
                    "'" + relative + "' is this manifest and is left out of the package (an "
                    "exclude pattern for it says so without this warning)");
      continue;
    }
    PlannedFile file;
    file.source = path;
    file.displayPath = relative;
    file.compress = walk.compress;
    file.line = line;
    file.where = "[files] folder";
    file.named = "'" + relative + "'";
    std::string error;
    if (!MakeRelativePath(relative, &file.relativePath, &error)) {
      check.Error(line, "[files] folder", "path '" + relative + "' " + error);
      continue;
    }
    walk.found.push_back(std::move(file));
  }
}

// Lists the payload folder; false when anything about it was refused.
bool ListFolder(const toml::table& files, const fs::path& baseDir, const fs::path& manifest,
                PackagePlan* plan, Checker& check) {
  const size_t errorsBefore = check.ErrorCount();
  const int tableLine = LineOf(files);
  const bool known =
      CheckKeys(files, {"folder", "compress", "exclude", "exclude_defaults"}, "[files]", check);
  const bool compress = BoolOption(files, "compress", true, "[files]", check);
  const ExcludeList excludes(ExcludePatterns(files, check));
  bool refused = false;
  const std::string* folderText = StringOption(files, "folder", "[files]", check, &refused);
  if (!folderText) {
    if (!refused && known) check.Error(tableLine, "[files]", "folder is missing");
    return false;
  }
  const int line = LineOf(*files.get("folder"));
  const fs::path folder = baseDir / fs::u8path(*folderText);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    check.Error(line, "[files] folder", "'" + folder.u8string() + "' is not a folder");
    return false;
  }
  plan->folders.push_back(folder);
  FolderWalk walk{folder, &excludes, manifest, line, compress, plan, {}};
  WalkFolder(walk, folder, check);
  // Directory order differs between systems; code page 932 byte order does not.
  std::sort(walk.found.begin(), walk.found.end(), [](const PlannedFile& a, const PlannedFile& b) {
    return a.relativePath < b.relativePath;
  });
  std::sort(plan->excluded.begin(), plan->excluded.end(),
            [](const ExcludedPath& a, const ExcludedPath& b) {
              return a.displayPath < b.displayPath;
            });
  plan->files = std::move(walk.found);
  return check.ErrorCount() == errorsBefore;
}

// The line of each listed file, for the checks across files.
using FileLines = std::vector<int>;

bool ListFiles(const toml::array& list, const fs::path& baseDir, PackagePlan* plan,
               FileLines* lines, Checker& check) {
  const size_t errorsBefore = check.ErrorCount();
  size_t index = 0;
  for (const toml::node& node : list) {
    ++index;
    const std::string where = "[[file]] #" + std::to_string(index);
    const int line = LineOf(node);
    const toml::table* table = node.as_table();
    if (!table) {
      check.Error(line, where, "must be a table");
      continue;
    }
    const size_t entryErrors = check.ErrorCount();
    // A misspelt key is the one fault: no "source is missing" after it.
    const bool known = CheckKeys(*table, {"source", "path", "skip", "compress"}, where, check);
    PlannedFile file;
    file.skip = BoolOption(*table, "skip", false, where, check);
    file.compress = BoolOption(*table, "compress", true, where, check);
    bool sourceRefused = false, pathRefused = false;
    const std::string* source = StringOption(*table, "source", where, check, &sourceRefused);
    const std::string* path = StringOption(*table, "path", where, check, &pathRefused);
    if (!source || source->empty()) {
      if (!sourceRefused && known) check.Error(line, where, "source is missing");
      continue;
    }
    if (!path) {
      if (!pathRefused && known) check.Error(line, where, "path is missing");
      continue;
    }
    const int sourceLine = LineOf(*table->get("source"));
    const int pathLine = LineOf(*table->get("path"));
    file.source = baseDir / fs::u8path(*source);
    file.displayPath = *path;
    file.line = sourceLine;
    file.where = where;
    file.named = "source '" + *source + "'";
    std::error_code ec;
    if (!fs::is_regular_file(file.source, ec)) {
      const bool dangling = fs::is_symlink(fs::symlink_status(file.source, ec)) &&
                            !fs::exists(file.source, ec);
      check.Error(sourceLine, where,
                  "source '" + *source +
                      (dangling ? "' is a symbolic link to '" +
                                      fs::read_symlink(file.source, ec).u8string() +
                                      "', which does not exist"
                                : "' is not a readable file"));
      continue;
    }
    std::string error;
    if (!MakeRelativePath(*path, &file.relativePath, &error)) {
      check.Error(pathLine, where, "path '" + *path + "' " + error);
      continue;
    }
    if (check.ErrorCount() != entryErrors) continue;
    plan->files.push_back(std::move(file));
    lines->push_back(pathLine);
  }
  return check.ErrorCount() == errorsBefore;
}

// Every line of the file set is the folder's when the files come from one.
void CheckFileSet(const PackagePlan& plan, const FileLines& lines, int setLine, Checker& check) {
  if (plan.files.empty()) {
    check.Error(setLine, "files",
                "the package has no files (the installer refuses an empty package)");
    return;
  }
  std::map<std::string, std::string> seen;  // folded path -> first display path
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& f = plan.files[i];
    auto [it, added] = seen.emplace(FoldCase(f.relativePath), f.displayPath);
    if (!added)
      check.Error(i < lines.size() ? lines[i] : setLine, "files",
                  "'" + f.displayPath + "' and '" + it->second +
                      "' are the same path on Windows");
  }
}

// True when `name` ends in one of the extensions that CreateProcess starts.
bool NamesAProgram(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return tail == ".exe" || tail == ".com" || tail == ".bat" || tail == ".cmd";
}

// The installer starts the program as the target folder followed by its
// text, so it must name one of the installed files by a relative path. It
// is stored with backslashes, as the installer joins it to the folder.
void CheckProgram(PackagePlan* plan, const TextState& program, const TextState& arguments,
                  bool filesKnown, Checker& check) {
  std::string& text = plan->texts.programText;
  if (!program.refused && !text.empty()) {
    const bool absolute = text[0] == '\\' || text[0] == '/' ||
                          (text.size() > 1 && text[1] == ':');
    for (char& c : text)
      if (c == '/') c = '\\';  // never a second byte in code page 932
    if (absolute) {
      check.Error(program.line, "program",
                  "is absolute; the installer starts the target folder followed by this text, "
                  "so it must be a path relative to the target folder");
    } else {
      if (!NamesAProgram(text))
        check.Warning(program.line, "program",
                      "'" + Cp932ToUtf8(text) +
                          "' does not end in .exe, .com, .bat or .cmd; the installer starts it "
                          "as a program (CreateProcess), which opens no other file, so after a "
                          "good installation the user gets \"" +
                          Cp932ToUtf8("「" + text + "」起動に失敗しました。") + "\"");
      bool found = false;
      bool skipped = false;
      for (const PlannedFile& f : plan->files) {
        if (FoldCase(f.relativePath) != FoldCase(text)) continue;
        (f.skip ? skipped : found) = true;
      }
      if (filesKnown && !found)
        check.Error(program.line, "program",
                    skipped ? "names a file that is skipped (never installed), so it cannot start"
                            : "is not among the package's files, so it cannot start");
    }
  }
  const std::string& args = plan->texts.argumentText;
  if (!arguments.refused && !args.empty()) {
    if (text.empty() && !program.refused)
      check.Warning(arguments.line, "arguments",
                    "is unused: there is no program to start");
    else if (args[0] != ' ' && !text.empty())
      check.Warning(arguments.line, "arguments",
                    "does not begin with a blank; the installer puts it directly after the "
                    "program, so the command line reads '" +
                        Cp932ToUtf8(text + args) + "'");
  }
}

// With a host product key the installer opens the install-marker key
// HKCU\Software\<maker_key>\<host_product_key>, which it never creates, and
// records the installation as the value named by the package id; without
// one it asks the user for a folder and records nothing.
void CheckRegistryNames(const package::HeaderTexts& texts,
                        const std::map<std::string, TextState>& state, Checker& check) {
  const TextState& host = state.at("host_product_key");
  const TextState& maker = state.at("maker_key");
  const TextState& id = state.at("package_id");
  if (host.refused || maker.refused || id.refused) return;
  if (!texts.hostProductKey.empty()) {
    const bool noMaker = texts.makerKey.empty();
    const bool noId = texts.packageId.empty();
    if (!noMaker && !noId) return;
    std::string why;
    if (noMaker && noId)
      why = "maker_key and package_id are empty: the installer needs both, to open "
            "HKCU\\Software\\<maker_key>\\<host_product_key> and to name the value that "
            "records the installation";
    else if (noMaker)
      why = "maker_key is empty: the installer would open HKCU\\Software\\<host_product_key> "
            "for its install marker, a key no host creates, and stop with a registry error";
    else
      why = "package_id is empty: the installer would record the installation as the unnamed "
            "default value of the install-marker key, not as a value of this package's own";
    check.Error(host.line, "host_product_key",
                "is set but " + why +
                    " (give both, or leave host_product_key empty to let the user pick the "
                    "folder)");
    return;
  }
  for (const char* key : {"maker_key", "package_id"}) {
    const TextState& s = state.at(key);
    const std::string& value = std::string(key) == "maker_key" ? texts.makerKey : texts.packageId;
    if (!value.empty())
      check.Warning(s.line, key,
                    "is unused without host_product_key: the user picks the folder and no "
                    "install marker is written");
  }
}

// The [installer] table's keys: how the installer file itself is made. The
// texts go into the version resource in UTF-16, so any character is fine.
void ParseInstallerTable(const toml::table& root, const fs::path& baseDir, PackagePlan* plan,
                         Checker& check) {
  InstallerSettings& settings = plan->installer;
  if (const auto* maker = root.get_as<std::string>("maker_key")) settings.company = maker->get();
  const toml::node* node = root.get("installer");
  if (!node) return;
  const toml::table* table = node->as_table();
  if (!table) {
    check.Error(LineOf(*node), "installer", "must be a table ([installer])");
    return;
  }
  const std::string where = "[installer]";
  CheckKeys(*table, {"company", "version", "copyright", "icon", "sign"}, where, check);
  for (const char* key : {"company", "copyright"}) {
    const std::string* text = StringOption(*table, key, where, check);
    if (!text) continue;
    if (std::any_of(text->begin(), text->end(), [](char c) { return c == '\r' || c == '\n'; })) {
      check.Error(LineOf(*table->get(key)), where, std::string(key) + " must be one line");
      continue;
    }
    std::u16string wide;
    Utf8ToUtf16(*text, &wide);
    if (wide.size() > kInstallerTextLimit) {
      check.Error(LineOf(*table->get(key)), where,
                  std::string(key) + " is " + std::to_string(wide.size()) +
                      " UTF-16 units long; the version resource takes at most " +
                      std::to_string(kInstallerTextLimit));
      continue;
    }
    (std::string(key) == "company" ? settings.company : settings.copyright) = *text;
  }
  if (const std::string* version = StringOption(*table, "version", where, check)) {
    if (!pe::ParseFourPartVersion(*version, &settings.version))
      check.Error(LineOf(*table->get("version")), where,
                  "version '" + *version +
                      "' must be four numbers from 0 to 65535 joined by dots, like \"1.2.3.4\"");
  }
  if (const std::string* icon = StringOption(*table, "icon", where, check)) {
    const int line = LineOf(*table->get("icon"));
    const fs::path path = baseDir / fs::u8path(*icon);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, &bytes, &error)) {
      check.Error(line, where, "icon '" + *icon + "' cannot be read: " + error);
    } else if (!pe::ReadIconFile(bytes, &settings.iconImages, &error) ||
               !pe::CheckIconForEveryTarget(settings.iconImages, &error)) {
      check.Error(line, where, "icon '" + *icon + "' " + error);
      settings.iconImages.clear();
    } else {
      pe::MaskFromAlpha(&settings.iconImages);
    }
  }
  if (const toml::node* sign = table->get("sign")) ReadSigningCommand(*sign, plan, check);
}

// path_margin: the room an installed path must leave for the target folder.
int PathMargin(const toml::table& root, Checker& check) {
  const toml::node* node = root.get("path_margin");
  if (!node) return kDefaultPathMargin;
  const auto value = node->value<int64_t>();
  if (!node->is_integer() || !value || *value < 0 || *value > kFullPathBytes) {
    check.Error(LineOf(*node), "path_margin",
                "must be a number of bytes from 0 to " + std::to_string(kFullPathBytes));
    return kDefaultPathMargin;
  }
  return static_cast<int>(*value);
}

// The installer writes each entry at the target folder followed by its
// path, and a full path holds 259 bytes: the longest path must leave the
// margin for the folder that the user's machine puts before it.
// A skipped entry is never installed, so its path needs no room.
void CheckPathRoom(const PackagePlan& plan, const FileLines& lines, int margin, Checker& check) {
  size_t longest = plan.files.size();
  for (size_t i = 0; i < plan.files.size(); ++i)
    if (!plan.files[i].skip && (longest == plan.files.size() ||
                                plan.files[i].relativePath.size() >
                                    plan.files[longest].relativePath.size()))
      longest = i;
  if (longest == plan.files.size()) return;
  const PlannedFile& f = plan.files[longest];
  const int room = kFullPathBytes - static_cast<int>(f.relativePath.size());
  if (room >= margin) return;
  check.Warning(longest < lines.size() ? lines[longest] : f.line, f.where,
                "the longest installed path, '" + f.displayPath + "' (" +
                    std::to_string(f.relativePath.size()) +
                    " bytes in code page 932), leaves " + std::to_string(room) + " of the " +
                    std::to_string(kFullPathBytes) +
                    " bytes of a full path for the target folder, less than the margin of " +
                    std::to_string(margin) +
                    " (path_margin): under a longer folder the installer cannot create it "
                    "(\"" + Cp932ToUtf8("ファイルの作成に失敗しました。") + "\"); shorten the paths");
}

}  // namespace

bool ParseManifest(const std::string& tomlText, const fs::path& baseDir, const std::string& name,
                   PackagePlan* plan, Diagnostics* diagnostics, const fs::path& manifest,
                   const std::vector<ManifestOverride>& overrides) {
  *plan = PackagePlan{};
  for (const ManifestOverride& o : overrides) plan->overriddenKeys.push_back(o.key);
  Checker check(name, plan, diagnostics);
  const size_t errorsBefore = diagnostics->errors.size();
  // Notepad's "Unicode" is UTF-16: a byte order mark, or a zero byte in
  // every other place of ASCII text.
  const bool bom16 = tomlText.size() >= 2 && ((tomlText[0] == '\xFF' && tomlText[1] == '\xFE') ||
                                               (tomlText[0] == '\xFE' && tomlText[1] == '\xFF'));
  if (bom16 || (tomlText.size() >= 2 && (tomlText[0] == '\0' || tomlText[1] == '\0'))) {
    check.Error(0, "syntax",
                "the manifest is UTF-16 (what Notepad calls \"Unicode\"); a manifest is UTF-8: "
                "save it as UTF-8");
    return false;
  }
  toml::parse_result parsed = toml::parse(tomlText, name);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    std::string description(e.description());
    // Editors on Japanese Windows save in Shift-JIS unless told otherwise.
    if (description.find("invalid utf-8") != std::string::npos)
      description += " (a manifest is UTF-8; save it as UTF-8, not as Shift-JIS)";
    check.Error(static_cast<int>(e.source().begin.line), "syntax", description);
    return false;
  }
  toml::table root = std::move(parsed).table();
  if (!ApplyOverrides(root, overrides, check)) return false;
  std::set<std::string> allowed = {"files",     "file", "level", "installer", "path_margin",
                                   "accept_long_install"};
  for (const TextField& f : kTextFields) allowed.insert(f.key);
  CheckKeys(root, allowed, "manifest", check);

  std::map<std::string, TextState> state;
  for (const TextField& field : kTextFields) {
    TextState& s = state[field.key];
    if (const toml::node* node = root.get(field.key)) s.line = LineOf(*node);
    const std::string* text = StringOption(root, field.key, "manifest", check, &s.refused);
    s.given = text != nullptr;
    if (text && !ConvertText(field, *text, s.line, check, &plan->texts)) s.refused = true;
  }
  WarnLines(plan->texts, state, check);
  CheckRegistryNames(plan->texts, state, check);
  ParseInstallerTable(root, baseDir, plan, check);

  if (const toml::node* level = root.get("level")) {
    const auto* s = level->as_string();
    if (s && s->get() == "fast")
      plan->level = package::Compression::Fast;
    else if (s && s->get() == "best")
      plan->level = package::Compression::Best;
    else
      check.Error(LineOf(*level), "level", "must be \"fast\" or \"best\"");
  }

  const toml::node* folder = root.get("files");
  const toml::node* list = root.get("file");
  bool filesKnown = false;
  FileLines lines;
  int setLine = 0;
  if (folder && list) {
    check.Error(LineOf(*list), "files", "give either [files] folder or [[file]] entries, not both");
  } else if (folder) {
    setLine = LineOf(*folder);
    if (const toml::table* t = folder->as_table()) {
      filesKnown = ListFolder(*t, baseDir, manifest, plan, check);
      if (const toml::node* f = t->get("folder")) setLine = LineOf(*f);
    } else {
      check.Error(setLine, "files", "[files] must be a table");
    }
  } else if (list) {
    setLine = LineOf(*list);
    if (const toml::array* a = list->as_array())
      filesKnown = ListFiles(*a, baseDir, plan, &lines, check);
    else
      check.Error(setLine, "file", "must be an array of tables ([[file]])");
  } else {
    filesKnown = true;  // nothing listed: the package has no files
  }
  const int margin = PathMargin(root, check);
  const bool longAccepted = BoolOption(root, "accept_long_install", false, "manifest", check);
  // A refused file or folder has had its message; the set is checked only
  // when every file is known.
  plan->filesLine = setLine;
  if (filesKnown) CheckFileSet(*plan, lines, setLine, check);
  if (filesKnown && diagnostics->errors.size() == errorsBefore)
    CheckPathRoom(*plan, lines, margin, check);
  CheckProgram(plan, state.at("program"), state.at("arguments"), filesKnown && !plan->files.empty(),
               check);
  // The sizes and the estimate are those of a file set without a fault.
  if (filesKnown && diagnostics->errors.size() == errorsBefore) {
    std::vector<PlanNote> refused;
    if (StampPlannedFiles(plan, &refused)) {
      const InstallEstimate estimate = EstimateOf(*plan);
      const std::string tooLong = longAccepted ? "" : TooLongInstallError(estimate);
      if (!tooLong.empty()) check.Error(setLine, "files", tooLong);
      // The error says what the warning would; the progress bar's count
      // is another matter.
      for (const std::string& w : EstimateWarnings(estimate, longAccepted || !tooLong.empty()))
        check.Warning(setLine, "files", w);
    }
    for (const PlanNote& n : refused) check.Error(n.line, n.where, n.text);
  }
  return diagnostics->errors.size() == errorsBefore;
}

bool LoadManifest(const fs::path& manifest, PackagePlan* plan, Diagnostics* diagnostics,
                  const std::vector<ManifestOverride>& overrides) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(manifest, &bytes, &error)) {
    diagnostics->errors.push_back(manifest.u8string() + ": cannot be read: " + error);
    return false;
  }
  return ParseManifest(std::string(bytes.begin(), bytes.end()), manifest.parent_path(),
                       manifest.u8string(), plan, diagnostics, manifest, overrides);
}

bool ParseOverride(const std::string& text, ManifestOverride* override, std::string* problem) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    *problem = "'" + text + "' must be KEY=VALUE (title=..., installer.version=1.2.3.4)";
    return false;
  }
  override->key = text.substr(0, equals);
  override->value = text.substr(equals + 1);
  return true;
}

std::string PlanPlace(const PackagePlan& plan, const std::string& name, int line) {
  if (line > 0) return name + ":" + std::to_string(line) + ": ";
  const size_t k = static_cast<size_t>(-1 - static_cast<long>(line));
  if (line < 0 && k < plan.overriddenKeys.size()) return "--set " + plan.overriddenKeys[k] + ": ";
  return name + ": ";
}

}  // namespace sfxpack
