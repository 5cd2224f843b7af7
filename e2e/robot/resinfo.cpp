// Reads an installer's resources the way the shell does, inside the test's
// Wine prefix: the version resource through GetFileVersionInfoA and
// VerQueryValueA, the icon group 128 and the manifest through
// LoadLibraryExA(LOAD_LIBRARY_AS_DATAFILE) and FindResourceA, and the icon
// of each size as the system makes it (LookupIconIdFromDirectoryEx,
// CreateIconFromResourceEx), and whether the system's manifest parser takes
// the manifest (CreateActCtxA on resource 1, where the system has it).
//
//   resinfo.exe INSTALLER OUTPUT
//
// OUTPUT has one record a line, texts hex-encoded (code page 932 bytes):
//   FIXED file=A.B.C.D product=A.B.C.D os=HEX type=N
//   TRANSLATION language=HEX codepage=N
//   STRING name=NAME text=HEX           (for each key asked for)
//   GROUP count=N
//   ENTRY width=N height=N bits=N id=N bytes=N found=0|1
//   ICON size=N made=0|1                (32 and 16)
//   MANIFEST text=HEX
//   ACTCTX made=0|1 error=N             (the system's own parse of the manifest)
//   ERROR what=...

#include <windows.h>
#include <winver.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

FILE* out = nullptr;

std::string Hex(const char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h.empty() ? "-" : h;
}

void Versions(const char* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) {
    std::fprintf(out, "ERROR what=GetFileVersionInfoSizeA error=%lu\n", GetLastError());
    return;
  }
  std::string block(size, '\0');
  if (!GetFileVersionInfoA(path, 0, size, &block[0])) {
    std::fprintf(out, "ERROR what=GetFileVersionInfoA\n");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    std::fprintf(out, "FIXED file=%lu.%lu.%lu.%lu product=%lu.%lu.%lu.%lu os=%lx type=%lu\n",
                 fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                 fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                 fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                 fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF,
                 fixed->dwFileOS, fixed->dwFileType);
  WORD* translation = nullptr;
  if (!VerQueryValueA(&block[0], "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) || length < 4) {
    std::fprintf(out, "ERROR what=Translation\n");
    return;
  }
  std::fprintf(out, "TRANSLATION language=%04x codepage=%u\n", translation[0], translation[1]);
  static const char* const kKeys[] = {"CompanyName",      "FileDescription", "FileVersion",
                                      "LegalCopyright",   "OriginalFilename", "ProductName",
                                      "ProductVersion"};
  for (const char* key : kKeys) {
    char query[96];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0],
                  translation[1], key);
    char* text = nullptr;
    if (VerQueryValueA(&block[0], query, reinterpret_cast<void**>(&text), &length) && text)
      std::fprintf(out, "STRING name=%s text=%s\n", key, Hex(text, std::strlen(text)).c_str());
  }
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

void Icons(HMODULE module) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  BYTE* group = loaded ? static_cast<BYTE*>(LockResource(loaded)) : nullptr;
  if (!group || SizeofResource(module, found) < 6) {
    std::fprintf(out, "ERROR what=icon-group\n");
    return;
  }
  const WORD count = *reinterpret_cast<WORD*>(group + 4);
  std::fprintf(out, "GROUP count=%u\n", count);
  const GroupEntry* entries = reinterpret_cast<const GroupEntry*>(group + 6);
  for (WORD i = 0; i < count; ++i) {
    HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(entries[i].id), MAKEINTRESOURCEA(3));
    std::fprintf(out, "ENTRY width=%u height=%u bits=%u id=%u bytes=%lu found=%d\n",
                 entries[i].width ? entries[i].width : 256, entries[i].height ? entries[i].height : 256,
                 entries[i].bits, entries[i].id, entries[i].bytes,
                 image && SizeofResource(module, image) == entries[i].bytes ? 1 : 0);
  }
  for (int size : {32, 16}) {
    const int id = LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = id ? FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3)) : nullptr;
    HGLOBAL bits = image ? LoadResource(module, image) : nullptr;
    HICON icon = bits ? CreateIconFromResourceEx(static_cast<BYTE*>(LockResource(bits)),
                                                 SizeofResource(module, image), TRUE, 0x00030000,
                                                 size, size, LR_DEFAULTCOLOR)
                      : nullptr;
    std::fprintf(out, "ICON size=%d id=%d made=%d\n", size, id, icon ? 1 : 0);
    if (icon) DestroyIcon(icon);
  }
}

void Manifest(HMODULE module) {
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!text) {
    std::fprintf(out, "ERROR what=manifest\n");
    return;
  }
  std::fprintf(out, "MANIFEST text=%s\n", Hex(text, SizeofResource(module, found)).c_str());
}

// The activation context's description, as CreateActCtxA documents it
// (XP and later; the headers of the Windows 95 target leave it out).
struct ActivationContextA {
  ULONG size;
  DWORD flags;
  LPCSTR source;
  USHORT architecture;
  LANGID language;
  LPCSTR assemblyDirectory;
  LPCSTR resourceName;
  LPCSTR applicationName;
  HMODULE module;
};
constexpr DWORD kResourceNameValid = 0x008;

void ActivationContext(const char* path) {
  using Create = HANDLE(WINAPI*)(const ActivationContextA*);
  using Release = void(WINAPI*)(HANDLE);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto create = reinterpret_cast<Create>(GetProcAddress(kernel, "CreateActCtxA"));
  const auto release = reinterpret_cast<Release>(GetProcAddress(kernel, "ReleaseActCtx"));
  if (!create || !release) return;
  ActivationContextA context = {};
  context.size = sizeof context;
  context.flags = kResourceNameValid;
  context.source = path;
  context.resourceName = MAKEINTRESOURCEA(1);
  HANDLE made = create(&context);
  std::fprintf(out, "ACTCTX made=%d error=%lu\n", made != INVALID_HANDLE_VALUE ? 1 : 0,
               made != INVALID_HANDLE_VALUE ? 0 : GetLastError());
  if (made != INVALID_HANDLE_VALUE) release(made);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resinfo INSTALLER OUTPUT\n");
    return 2;
  }
  out = std::fopen(argv[2], "w");
  if (!out) return 1;
  Versions(argv[1]);
  HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module) {
    Icons(module);
    Manifest(module);
    FreeLibrary(module);
  } else {
    std::fprintf(out, "ERROR what=LoadLibraryExA error=%lu\n", GetLastError());
  }
  ActivationContext(argv[1]);
  std::fclose(out);
  return 0;
}
