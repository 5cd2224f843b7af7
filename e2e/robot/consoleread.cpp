// Runs a console program in a console of its own at a chosen code page and
// reads back what the console shows, cell by cell, as a user would see it.
//
//   consoleread.exe CODEPAGE COMMANDFILE OUTPUT
//
// COMMANDFILE holds the command line, UTF-8, on its first line. The helper
// makes a new console (FreeConsole, AllocConsole), sets its input and output
// code page to CODEPAGE as "chcp" does, starts the command in it with the
// console's own handles, waits for it, and reads the screen buffer with
// ReadConsoleOutputW. OUTPUT (UTF-8) gets "EXIT n" and then one line per
// screen row up to the cursor, trailing blanks dropped; the trailing half of
// a double-width character is skipped.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring FromUtf8(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0],
                                    static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

std::string ToUtf8(const std::wstring& w) {
  std::string s(w.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0],
                                    static_cast<int>(s.size()), nullptr, nullptr);
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: consoleread CODEPAGE COMMANDFILE OUTPUT\n");
    return 2;
  }
  const UINT codePage = static_cast<UINT>(std::atoi(argv[1]));
  FILE* in = std::fopen(argv[2], "rb");
  if (!in) return 3;
  char line[8192] = {};
  if (!std::fgets(line, sizeof line, in)) line[0] = '\0';
  std::fclose(in);
  std::string command = line;
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();

  FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 3;
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(out, "ERROR AllocConsole %lu\n", GetLastError());
    return 4;
  }
  SetConsoleCP(codePage);
  SetConsoleOutputCP(codePage);
  // Inheritable, so that the command gets them as its standard handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  SetStdHandle(STD_ERROR_HANDLE, screen);
  SetStdHandle(STD_INPUT_HANDLE, keys);

  std::wstring wide = FromUtf8(command);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = keys;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(out, "ERROR CreateProcess %lu\n", GetLastError());
    return 5;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::fprintf(out, "EXIT %lu\n", code);

  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) {
    std::fprintf(out, "ERROR GetConsoleScreenBufferInfo %lu\n", GetLastError());
    return 6;
  }
  const SHORT width = info.dwSize.X;
  const SHORT rows = static_cast<SHORT>(info.dwCursorPosition.Y + 1);
  std::vector<CHAR_INFO> cells(static_cast<size_t>(width));
  for (SHORT y = 0; y < rows; ++y) {
    SMALL_RECT region = {0, y, static_cast<SHORT>(width - 1), y};
    if (!ReadConsoleOutputW(screen, cells.data(), {width, 1}, {0, 0}, &region)) {
      std::fprintf(out, "ERROR ReadConsoleOutputW %lu\n", GetLastError());
      return 7;
    }
    std::wstring text;
    for (const CHAR_INFO& cell : cells)
      if (!(cell.Attributes & COMMON_LVB_TRAILING_BYTE)) text += cell.Char.UnicodeChar;
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\0')) text.pop_back();
    std::fprintf(out, "%s\n", ToUtf8(text).c_str());
  }
  std::fclose(out);
  return 0;
}
