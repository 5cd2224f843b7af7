// The probe: a program the installer starts after a successful run. It
// writes its command line and current folder, hex-encoded, to
// C:\e2e\probe.txt for the runner to check, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const char* s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    out += digits[*p >> 4];
    out += digits[*p & 15];
  }
  return out.empty() ? "-" : out;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof folder, folder);
  FILE* f = std::fopen("C:\\e2e\\probe.txt", "ab");
  if (!f) return 1;
  std::fprintf(f, "PROBE cmdline=%s cwd=%s\n", Hex(GetCommandLineA()).c_str(),
               Hex(folder).c_str());
  return std::fclose(f) == 0 ? 0 : 1;
}
