// Windows side of the code page services of text_cp932.h: code page 932
// through the system's code page API, the wide command line, the console, and
// the executable's own folder from the module name.
#include <windows.h>
#include <shellapi.h>

#include "tools/sfxpack/text/text_cp932.h"

namespace sfxpack {

namespace {

bool ToWide(UINT codePage, const std::string& in, std::wstring* out) {
  wchar_t buffer[16];
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(),
                                    static_cast<int>(in.size()), buffer, 16);
  if (n <= 0) return false;
  out->assign(buffer, static_cast<size_t>(n));
  return true;
}

bool FromWide(UINT codePage, const std::wstring& in, std::string* out) {
  char buffer[32];
  BOOL usedDefault = FALSE;
  const bool utf8 = codePage == CP_UTF8;
  const int n = WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, in.data(),
                                    static_cast<int>(in.size()), buffer, 32, nullptr,
                                    utf8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault) return false;
  out->assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool CharToCp932(const std::string& utf8Char, std::string* cp932Char) {
  std::wstring wide;
  return ToWide(CP_UTF8, utf8Char, &wide) && FromWide(932, wide, cp932Char);
}

bool CharFromCp932(const std::string& cp932Char, std::string* utf8Char) {
  std::wstring wide;
  return ToWide(932, cp932Char, &wide) && FromWide(CP_UTF8, wide, utf8Char);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], n, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminator
    args.push_back(arg);
  }
  LocalFree(wide);
  return args;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::filesystem::path OwnExecutableDirectory() {
  wchar_t name[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, name, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return {};
  return std::filesystem::path(std::wstring(name, n)).parent_path();
}

}  // namespace sfxpack
