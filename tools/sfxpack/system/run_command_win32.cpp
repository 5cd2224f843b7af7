// Windows side of run_command.h: CreateProcessW with a command line quoted
// so that the program's C runtime (CommandLineToArgvW's rules) splits it
// back into exactly the words given.
#include <windows.h>

#include "tools/sfxpack/system/interrupt_cleanup.h"
#include "tools/sfxpack/system/run_command.h"
#include "tools/system_reason.h"

namespace sfxpack {

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

// One word, quoted when it is empty or holds a blank or a quote: a run of
// backslashes is doubled before a quote (and before the closing one), a
// quote is escaped.
void AppendQuoted(const std::wstring& word, std::wstring* line) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
    *line += word;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// A console program writes into a pipe in the OEM code page (932 on a
// Japanese system); sfxpack's texts are UTF-8. Output that already is UTF-8
// stays as it is.
std::string OutputAsUtf8(const std::string& bytes) {
  if (bytes.empty() ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, 0) > 0)
    return bytes;
  const int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &utf8[0], m, nullptr, nullptr);
  return utf8;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& words) {
  CommandResult result;
  if (words.empty()) {
    result.error = "the command is empty";
    return result;
  }
  std::wstring line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += L' ';
    AppendQuoted(Wide(words[i]), &line);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    result.error = tools::SystemReason(GetLastError());
    return result;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  const BOOL created = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  const DWORD code = GetLastError();
  CloseHandle(writeEnd);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!created) {
    CloseHandle(readEnd);
    result.error = "'" + words[0] + "': " + tools::SystemReason(code);
    return result;
  }
  result.started = true;
  SetRunningChild(reinterpret_cast<intptr_t>(process.hProcess));
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
    result.output.append(buffer, n);
  CloseHandle(readEnd);
  result.output = OutputAsUtf8(result.output);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  SetRunningChild(0);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.exitedNormally = true;
  result.exitStatus = static_cast<int>(exitCode);
  return result;
}

}  // namespace sfxpack
