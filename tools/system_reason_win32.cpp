#include "tools/system_reason.h"

#include <windows.h>

namespace tools {

std::string SystemReason(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0)
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &out[0], size, nullptr, nullptr);
  }
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                          out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "system error " + std::to_string(code);
  return out;
}

}  // namespace tools
