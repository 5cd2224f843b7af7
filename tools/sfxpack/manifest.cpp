#include "tools/sfxpack/manifest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "tools/sfxpack/relative_path.h"
#include "tools/sfxpack/text_cp932.h"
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

class Checker {
 public:
  Checker(const std::string& name, Diagnostics* d) : name_(name), d_(d) {}
  void Error(const std::string& where, const std::string& text) {
    d_->errors.push_back(name_ + ": " + where + ": " + text);
  }
  void Warning(const std::string& where, const std::string& text) {
    d_->warnings.push_back(name_ + ": " + where + ": " + text);
  }

 private:
  std::string name_;
  Diagnostics* d_;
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

void ConvertText(const TextField& field, const std::string& utf8, Checker& check,
                 package::HeaderTexts* texts) {
  for (unsigned char c : utf8) {
    const bool lineBreak = c == '\n' || c == '\r';
    if ((c < 0x20 || c == 0x7F) && !(field.lineBreaks && (lineBreak || c == '\t'))) {
      check.Error(field.key, field.lineBreaks
                                 ? "contains a control character (only line breaks and tabs may)"
                                 : "contains a line break or another control character");
      return;
    }
  }
  std::string cp932;
  ConversionFailure failure;
  if (!Utf8ToCp932(field.lineBreaks ? ToCrLf(utf8) : utf8, &cp932, &failure)) {
    check.Error(field.key, "contains " + DescribeFailure(failure));
    return;
  }
  if (cp932.size() > field.width - 1) {
    check.Error(field.key, "is " + std::to_string(cp932.size()) +
                               " bytes in code page 932; the field holds at most " +
                               std::to_string(field.width - 1) + " (" +
                               std::to_string(field.width) + " with the terminator)");
    return;
  }
  texts->*field.member = cp932;
}

void WarnLines(const package::HeaderTexts& texts, Checker& check) {
  const int title = CountTextLines(texts.title.c_str());
  if (title > kTitleLines)
    check.Warning("title", "needs " + std::to_string(title) + " lines; the dialogs are made for " +
                               std::to_string(kTitleLines) + " and will grow");
  const int description = CountTextLines(texts.description.c_str());
  if (description > kDescriptionLines)
    check.Warning("description", "needs " + std::to_string(description) +
                                     " lines; the main dialog is made for " +
                                     std::to_string(kDescriptionLines) + " and will grow");
}

void CheckKeys(const toml::table& table, const std::set<std::string>& allowed,
               const std::string& where, Checker& check) {
  for (const auto& [key, value] : table) {
    (void)value;
    if (!allowed.count(std::string(key.str())))
      check.Error(where, "unknown key '" + std::string(key.str()) + "'");
  }
}

// A bool option; absent gives `fallback`.
bool BoolOption(const toml::table& table, const char* key, bool fallback, const std::string& where,
                Checker& check) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (auto v = node->value<bool>()) return *v;
  check.Error(where, std::string(key) + " must be true or false");
  return fallback;
}

const std::string* StringOption(const toml::table& table, const char* key,
                                const std::string& where, Checker& check) {
  const toml::node* node = table.get(key);
  if (!node) return nullptr;
  if (const auto* s = node->as_string()) return &s->get();
  check.Error(where, std::string(key) + " must be a string");
  return nullptr;
}

void ListFolder(const toml::table& files, const fs::path& baseDir, PackagePlan* plan,
                Checker& check) {
  CheckKeys(files, {"folder", "compress"}, "[files]", check);
  const bool compress = BoolOption(files, "compress", true, "[files]", check);
  const std::string* folderText = StringOption(files, "folder", "[files]", check);
  if (!folderText) {
    check.Error("[files]", "folder is missing");
    return;
  }
  const fs::path folder = baseDir / fs::u8path(*folderText);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    check.Error("[files] folder", "'" + folder.u8string() + "' is not a folder");
    return;
  }
  std::vector<PlannedFile> found;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string relative = path.lexically_relative(folder).generic_u8string();
    std::error_code sec;
    if (it->is_symlink(sec) && it->is_directory(sec)) {
      check.Warning("[files] folder", "'" + relative +
                                          "' is a symbolic link to a folder and is left out");
      continue;
    }
    if (it->is_directory(sec)) {
      if (fs::is_empty(path, sec))
        check.Warning("[files] folder",
                      "empty folder '" + relative + "' is left out (a package holds files only)");
      continue;
    }
    if (!it->is_regular_file(sec)) {
      check.Warning("[files] folder", "'" + relative + "' is not a regular file and is left out");
      continue;
    }
    PlannedFile file;
    file.source = path;
    file.displayPath = relative;
    file.compress = compress;
    std::string error;
    if (!MakeRelativePath(relative, &file.relativePath, &error)) {
      check.Error("[files] folder", "path '" + relative + "' " + error);
      continue;
    }
    found.push_back(std::move(file));
  }
  if (ec) {
    check.Error("[files] folder", "cannot list '" + folder.u8string() + "': " + ec.message());
    return;
  }
  // Directory order differs between systems; code page 932 byte order does not.
  std::sort(found.begin(), found.end(), [](const PlannedFile& a, const PlannedFile& b) {
    return a.relativePath < b.relativePath;
  });
  plan->files = std::move(found);
}

void ListFiles(const toml::array& list, const fs::path& baseDir, PackagePlan* plan,
               Checker& check) {
  size_t index = 0;
  for (const toml::node& node : list) {
    ++index;
    const std::string where = "[[file]] #" + std::to_string(index);
    const toml::table* table = node.as_table();
    if (!table) {
      check.Error(where, "must be a table");
      continue;
    }
    CheckKeys(*table, {"source", "path", "skip", "compress"}, where, check);
    PlannedFile file;
    file.skip = BoolOption(*table, "skip", false, where, check);
    file.compress = BoolOption(*table, "compress", true, where, check);
    const std::string* source = StringOption(*table, "source", where, check);
    const std::string* path = StringOption(*table, "path", where, check);
    if (!source || source->empty()) {
      check.Error(where, "source is missing");
      continue;
    }
    if (!path) {
      check.Error(where, "path is missing");
      continue;
    }
    file.source = baseDir / fs::u8path(*source);
    file.displayPath = *path;
    std::error_code ec;
    if (!fs::is_regular_file(file.source, ec)) {
      check.Error(where, "source '" + *source + "' is not a readable file");
      continue;
    }
    std::string error;
    if (!MakeRelativePath(*path, &file.relativePath, &error)) {
      check.Error(where, "path '" + *path + "' " + error);
      continue;
    }
    plan->files.push_back(std::move(file));
  }
}

void CheckFileSet(const PackagePlan& plan, Checker& check) {
  if (plan.files.empty()) {
    check.Error("files", "the package has no files (the installer refuses an empty package)");
    return;
  }
  std::map<std::string, std::string> seen;  // folded path -> first display path
  for (const PlannedFile& f : plan.files) {
    auto [it, added] = seen.emplace(FoldCase(f.relativePath), f.displayPath);
    if (!added)
      check.Error("files", "'" + f.displayPath + "' and '" + it->second +
                               "' are the same path on Windows");
  }
  // The program is started as written; '/' and '\\' name the same folders.
  std::string program = plan.texts.programText;
  for (char& c : program)
    if (c == '/') c = '\\';  // never a second byte in code page 932
  if (!program.empty()) {
    bool found = false;
    for (const PlannedFile& f : plan.files)
      if (!f.skip && FoldCase(f.relativePath) == FoldCase(program)) found = true;
    if (!found)
      check.Warning("program", "is not among the package's files; it starts only if the target "
                               "folder already holds it");
  }
}

}  // namespace

bool ParseManifest(const std::string& tomlText, const fs::path& baseDir, const std::string& name,
                   PackagePlan* plan, Diagnostics* diagnostics) {
  *plan = PackagePlan{};
  Checker check(name, diagnostics);
  const size_t errorsBefore = diagnostics->errors.size();
  toml::parse_result parsed = toml::parse(tomlText, name);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    check.Error("line " + std::to_string(e.source().begin.line),
                std::string(e.description()));
    return false;
  }
  const toml::table& root = parsed.table();
  std::set<std::string> allowed = {"files", "file"};
  for (const TextField& f : kTextFields) allowed.insert(f.key);
  CheckKeys(root, allowed, "manifest", check);

  for (const TextField& field : kTextFields) {
    const std::string* text = StringOption(root, field.key, field.key, check);
    if (text) ConvertText(field, *text, check, &plan->texts);
  }
  WarnLines(plan->texts, check);

  const toml::node* folder = root.get("files");
  const toml::node* list = root.get("file");
  if (folder && list) {
    check.Error("files", "give either [files] folder or [[file]] entries, not both");
  } else if (folder) {
    if (const toml::table* t = folder->as_table())
      ListFolder(*t, baseDir, plan, check);
    else
      check.Error("files", "[files] must be a table");
  } else if (list) {
    if (const toml::array* a = list->as_array())
      ListFiles(*a, baseDir, plan, check);
    else
      check.Error("file", "must be an array of tables ([[file]])");
  }
  CheckFileSet(*plan, check);
  return diagnostics->errors.size() == errorsBefore;
}

bool LoadManifest(const fs::path& manifest, PackagePlan* plan, Diagnostics* diagnostics) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) {
    diagnostics->errors.push_back(manifest.u8string() + ": cannot be read");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseManifest(text.str(), manifest.parent_path(), manifest.u8string(), plan,
                       diagnostics);
}

}  // namespace sfxpack
