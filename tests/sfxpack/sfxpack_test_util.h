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

#include "tools/sfxpack/commands.h"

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

// A stub of `size` bytes (at least 98) that has the form sfxpack asks of
// one: "MZ", a PE header right after it (at offset 4, as its offset at
// 0x3C says), machine i386, a PE32 optional header, the Windows GUI
// subsystem, an executable image, no certificate table. The other bytes
// are a pattern.
inline std::vector<uint8_t> FakeStub(size_t size) {
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>(i * 7 + 1);
  auto put16 = [&stub](size_t at, uint16_t v) {
    stub[at] = static_cast<uint8_t>(v);
    stub[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[0x3C] = 4;  // the PE header's offset, a 32-bit field
  stub[0x3D] = stub[0x3E] = stub[0x3F] = 0;
  stub[4] = 'P';
  stub[5] = 'E';
  stub[6] = stub[7] = 0;
  put16(4 + 4, 0x14C);    // machine
  put16(4 + 22, 0x0102);  // characteristics: executable image, 32-bit machine
  put16(4 + 24, 0x10B);   // optional header magic: PE32
  put16(4 + 24 + 68, 2);  // subsystem: Windows GUI
  // An empty security directory (the fifth data directory): unsigned.
  for (size_t at = 4 + 24 + 96 + 4 * 8; at < 4 + 24 + 96 + 5 * 8 && at < size; ++at) stub[at] = 0;
  return stub;
}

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
