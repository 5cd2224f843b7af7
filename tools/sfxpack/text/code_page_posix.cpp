// POSIX side of the code page services of text_cp932.h: iconv for code page
// 932, isatty for the terminal, and /proc for the executable's own folder.
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tools/sfxpack/text/text_cp932.h"

namespace sfxpack {

namespace {

bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[32];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  bool ok = r != static_cast<size_t>(-1) && srcLeft == 0;
  // A conversion that had to substitute reports it as a count.
  if (ok && r != 0) ok = false;
  if (ok) {
    // Flush any shift state.
    ok = iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  }
  iconv_close(cd);
  if (!ok) return false;
  out->assign(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

}  // namespace

bool CharToCp932(const std::string& utf8Char, std::string* cp932Char) {
  return Convert("CP932", "UTF-8", utf8Char, cp932Char);
}

bool CharFromCp932(const std::string& cp932Char, std::string* utf8Char) {
  return Convert("UTF-8", "CP932", cp932Char, utf8Char);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::filesystem::path OwnExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path();
}

}  // namespace sfxpack
