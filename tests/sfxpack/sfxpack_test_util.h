// Helpers for the sfxpack tests: scratch folders, files, and running the
// command line with captured output.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sfxpack/commands/commands.h"

namespace sfxpack_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("sfxpack-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& utf8) const { return path_ / fs::u8path(utf8); }

 private:
  fs::path path_;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The dialogs' font as SFXPACK_DIALOG_FONT names it while this lives
// ("none": the character classes' widths, the same on every machine).
class ScopedDialogFont {
 public:
  explicit ScopedDialogFont(const char* setting = "none") {
    if (const char* old = std::getenv("SFXPACK_DIALOG_FONT")) old_ = old, had_ = true;
    setenv("SFXPACK_DIALOG_FONT", setting, 1);
  }
  ~ScopedDialogFont() {
    if (had_)
      setenv("SFXPACK_DIALOG_FONT", old_.c_str(), 1);
    else
      unsetenv("SFXPACK_DIALOG_FONT");
  }

 private:
  std::string old_;
  bool had_ = false;
};

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the sfxpack command line in-process; `terminal` as if stderr were one.
inline Outcome Sfxpack(std::vector<std::string> args, bool terminal = false) {
  args.insert(args.begin(), "sfxpack");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Outcome run;
  run.code = sfxpack::SfxpackMain(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace sfxpack_test
