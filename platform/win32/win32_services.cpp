#include "platform/win32/win32_services.h"

#include "platform/win32/message_pump.h"

#include "platform/win32/windows_api.h"
#include <shlobj.h>

#include <cstring>

namespace platform {

namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA is 68 bytes");

HKEY ToKey(RegKey key) { return static_cast<HKEY>(key); }
HANDLE ToHandle(Handle h) { return static_cast<HANDLE>(h); }

// GetDiskFreeSpaceExA as GetProcAddress finds it.
using GetDiskFreeSpaceExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                           PULARGE_INTEGER);

// MoveFileExA as GetProcAddress finds it.
using MoveFileExFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);

// ADVAPI32's security calls as GetProcAddress finds them.
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD,
                                            PDWORD);
using GetFileSecurityFn = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR,
                                        DWORD, LPDWORD);

// The folder browser calls back with the shell's calling convention; this
// trampoline hands the call on to the portable callback with its data.
struct BrowseContext {
  BrowseCallback callback;
  intptr_t data;
};

int CALLBACK BrowseTrampoline(HWND window, UINT message, LPARAM param, LPARAM data) {
  const BrowseContext* context = reinterpret_cast<const BrowseContext*>(data);
  if (context == nullptr || context->callback == nullptr) return 0;
  return context->callback(window, message, param, context->data);
}

}  // namespace

bool Win32Services::GetVersionExA(OsVersion* out) {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!::GetVersionExA(&info)) return false;
  out->major = info.dwMajorVersion;
  out->minor = info.dwMinorVersion;
  out->build = info.dwBuildNumber;
  out->platformId = info.dwPlatformId;
  return true;
}

const char* Win32Services::GetCommandLineA() { return ::GetCommandLineA(); }

uint32_t Win32Services::GetModuleFileNameA(char* buffer, uint32_t capacity) {
  return ::GetModuleFileNameA(nullptr, buffer, capacity);
}

long Win32Services::RegOpenKeyExA(RegKey root, const char* subKey, uint32_t access,
                                  RegKey* out) {
  HKEY key = nullptr;
  LONG result = ::RegOpenKeyExA(ToKey(root), subKey, 0, access, &key);
  *out = result == ERROR_SUCCESS ? key : nullptr;
  return result;
}

long Win32Services::RegQueryValueExA(RegKey key, const char* name, uint32_t* type,
                                     uint8_t* data, uint32_t* size) {
  DWORD valueType = 0;
  DWORD length = size != nullptr ? *size : 0;
  LONG result = ::RegQueryValueExA(ToKey(key), name, nullptr, &valueType, data,
                                   size != nullptr ? &length : nullptr);
  if (type != nullptr) *type = valueType;
  if (size != nullptr) *size = length;
  return result;
}

long Win32Services::RegSetValueExA(RegKey key, const char* name, uint32_t type,
                                   const uint8_t* data, uint32_t size) {
  return ::RegSetValueExA(ToKey(key), name, 0, type, data, size);
}

long Win32Services::RegDeleteValueA(RegKey key, const char* name) {
  return ::RegDeleteValueA(ToKey(key), name);
}

long Win32Services::RegCloseKey(RegKey key) { return ::RegCloseKey(ToKey(key)); }

long Win32Services::RegFlushKey(RegKey key) { return ::RegFlushKey(ToKey(key)); }

Handle Win32Services::CreateFileA(const char* path, uint32_t access, uint32_t share,
                                  uint32_t disposition) {
  return CreateFileWithDescriptorA(path, access, share, disposition, nullptr);
}

Handle Win32Services::CreateFileWithDescriptorA(const char* path, uint32_t access, uint32_t share,
                                                uint32_t disposition, const void* descriptor) {
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = const_cast<void*>(descriptor);
  attributes.bInheritHandle = FALSE;
  HANDLE h = ::CreateFileA(path, access, share, descriptor != nullptr ? &attributes : nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : h;
}

bool Win32Services::ReadFile(Handle file, void* buffer, uint32_t count, uint32_t* done) {
  DWORD read = 0;
  BOOL ok = ::ReadFile(ToHandle(file), buffer, count, &read, nullptr);
  if (done != nullptr) *done = read;
  return ok != FALSE;
}

bool Win32Services::WriteFile(Handle file, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD written = 0;
  BOOL ok = ::WriteFile(ToHandle(file), buffer, count, &written, nullptr);
  if (done != nullptr) *done = written;
  return ok != FALSE;
}

bool Win32Services::SetFilePointer(Handle file, int64_t distance, uint32_t method,
                                   uint64_t* newPosition) {
  // SetFilePointerEx does not exist on Windows 95: pass the high DWORD and
  // tell a low word of 0xFFFFFFFF from an error by the last-error code.
  LONG high = static_cast<LONG>(distance >> 32);
  const LONG low = static_cast<LONG>(static_cast<uint32_t>(distance & 0xFFFFFFFF));
  ::SetLastError(NO_ERROR);
  DWORD result = ::SetFilePointer(ToHandle(file), low, &high, method);
  if (result == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return false;
  if (newPosition != nullptr) {
    *newPosition = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | result;
  }
  return true;
}

bool Win32Services::GetFileSize(Handle file, uint64_t* size) {
  DWORD high = 0;
  ::SetLastError(NO_ERROR);
  DWORD low = ::GetFileSize(ToHandle(file), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return false;
  *size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool Win32Services::SetEndOfFile(Handle file) { return ::SetEndOfFile(ToHandle(file)) != FALSE; }

namespace {

// The flushing thread: started at the first flush, it lives as long as the
// process and flushes the file it is handed each time `request` is set,
// then sets `done`. Starting a thread for every flush cost more than the
// flush itself under Wine (about 1.4 ms a thread; a run of 10,000 entries
// flushes some 18,000 times).
struct Flusher {
  HANDLE request = nullptr;
  HANDLE done = nullptr;
  HANDLE file = nullptr;
  BOOL flushed = FALSE;
  DWORD error = 0;  // the flushing thread's last error, for the caller's thread
  bool started = false;
  bool failed = false;  // no thread: every flush runs on the caller's thread
  bool busy = false;
};
Flusher g_flusher;

DWORD WINAPI FlushThread(LPVOID) {
  for (;;) {
    ::WaitForSingleObject(g_flusher.request, INFINITE);
    g_flusher.flushed = ::FlushFileBuffers(g_flusher.file);
    g_flusher.error = ::GetLastError();
    ::SetEvent(g_flusher.done);
  }
}

bool StartFlusher() {
  if (g_flusher.started || g_flusher.failed) return g_flusher.started;
  g_flusher.request = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_flusher.done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD id = 0;  // Windows 9x refuses a null thread id
  HANDLE thread = g_flusher.request != nullptr && g_flusher.done != nullptr
                      ? ::CreateThread(nullptr, 0, FlushThread, nullptr, 0, &id)
                      : nullptr;
  if (thread == nullptr) {
    g_flusher.failed = true;
    return false;
  }
  ::CloseHandle(thread);
  g_flusher.started = true;
  return true;
}

}  // namespace

// A flush takes as long as the disk needs for every byte the system still
// holds for the file (and, on some file systems, for others): it runs on
// the flushing thread while the windows answer, as in a pause. Without that
// thread, or for a flush asked for while one is under way (from a message
// answered meanwhile), it runs here.
bool Win32Services::FlushFileBuffers(Handle file) {
  if (g_flusher.busy || !StartFlusher()) return ::FlushFileBuffers(ToHandle(file)) != FALSE;
  g_flusher.busy = true;
  g_flusher.file = ToHandle(file);
  ::SetEvent(g_flusher.request);
  WaitAnsweringMessages(g_flusher.done);
  g_flusher.busy = false;
  if (!g_flusher.flushed) ::SetLastError(g_flusher.error);
  return g_flusher.flushed != FALSE;
}

bool Win32Services::GetFileInformationByHandle(Handle file, FileInformation* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(ToHandle(file), &info)) return false;
  out->attributes = info.dwFileAttributes;
  out->links = info.nNumberOfLinks;
  return true;
}

bool Win32Services::CloseHandle(Handle handle) { return ::CloseHandle(ToHandle(handle)) != FALSE; }

uint32_t Win32Services::GetFullPathNameA(const char* path, char* buffer, uint32_t capacity) {
  char* filePart = nullptr;
  return ::GetFullPathNameA(path, capacity, buffer, &filePart);
}

uint32_t Win32Services::GetFileAttributesA(const char* path) {
  return ::GetFileAttributesA(path);
}

bool Win32Services::SetFileAttributesA(const char* path, uint32_t attributes) {
  return ::SetFileAttributesA(path, attributes) != FALSE;
}

bool Win32Services::DeleteFileA(const char* path) { return ::DeleteFileA(path) != FALSE; }

bool Win32Services::MoveFileA(const char* from, const char* to) {
  return ::MoveFileA(from, to) != FALSE;
}

bool Win32Services::FindFile(const char* pattern) {
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return true;
}

bool Win32Services::CreateDirectoryA(const char* path) {
  return ::CreateDirectoryA(path, nullptr) != FALSE;
}

bool Win32Services::RemoveDirectoryA(const char* path) {
  return ::RemoveDirectoryA(path) != FALSE;
}

Handle Win32Services::OpenFolderA(const char* path) {
  HANDLE h = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return h == INVALID_HANDLE_VALUE ? kInvalidHandle : h;
}

Module Win32Services::LoadLibraryA(const char* name) { return ::LoadLibraryA(name); }

ProcAddress Win32Services::GetProcAddress(Module module, const char* name) {
  return reinterpret_cast<ProcAddress>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

bool Win32Services::FreeLibrary(Module module) {
  return ::FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
}

bool Win32Services::CallGetDiskFreeSpaceEx(ProcAddress proc, const char* root,
                                           uint64_t* freeToCaller, uint64_t* totalBytes,
                                           uint64_t* totalFree) {
  if (proc == nullptr) return false;
  GetDiskFreeSpaceExFn fn = reinterpret_cast<GetDiskFreeSpaceExFn>(proc);
  ULARGE_INTEGER caller, total, free;
  caller.QuadPart = total.QuadPart = free.QuadPart = 0;
  if (!fn(root, &caller, &total, &free)) return false;
  if (freeToCaller != nullptr) *freeToCaller = caller.QuadPart;
  if (totalBytes != nullptr) *totalBytes = total.QuadPart;
  if (totalFree != nullptr) *totalFree = free.QuadPart;
  return true;
}

bool Win32Services::GetDiskFreeSpaceA(const char* root, uint32_t* sectorsPerCluster,
                                      uint32_t* bytesPerSector, uint32_t* freeClusters,
                                      uint32_t* totalClusters) {
  DWORD spc = 0, bps = 0, fc = 0, tc = 0;
  if (!::GetDiskFreeSpaceA(root, &spc, &bps, &fc, &tc)) return false;
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = spc;
  if (bytesPerSector != nullptr) *bytesPerSector = bps;
  if (freeClusters != nullptr) *freeClusters = fc;
  if (totalClusters != nullptr) *totalClusters = tc;
  return true;
}

ItemList Win32Services::SHBrowseForFolderA(const BrowseRequest& request) {
  BrowseContext context{request.callback, request.callbackData};
  char displayName[MAX_PATH];
  displayName[0] = '\0';
  BROWSEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.hwndOwner = static_cast<HWND>(request.owner);
  info.pszDisplayName = displayName;
  info.lpszTitle = request.title;
  info.lpfn = request.callback != nullptr ? BrowseTrampoline : nullptr;
  info.lParam = reinterpret_cast<LPARAM>(&context);
  return ::SHBrowseForFolderA(&info);
}

bool Win32Services::SHGetPathFromIDListA(ItemList items, char* path) {
  return ::SHGetPathFromIDListA(static_cast<LPCITEMIDLIST>(items), path) != FALSE;
}

ShellAllocator Win32Services::SHGetMalloc() {
  IMalloc* allocator = nullptr;
  if (FAILED(::SHGetMalloc(&allocator))) return nullptr;
  return allocator;
}

void Win32Services::ShellFree(ShellAllocator allocator, void* memory) {
  if (allocator != nullptr) static_cast<IMalloc*>(allocator)->Free(memory);
}

void Win32Services::ShellRelease(ShellAllocator allocator) {
  if (allocator != nullptr) static_cast<IMalloc*>(allocator)->Release();
}

bool Win32Services::CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                                   const char* currentFolder, ProcessInfo* out) {
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  if (!::CreateProcessA(application, commandLine, nullptr, nullptr, FALSE, flags, nullptr,
                        currentFolder, &startup, &info)) {
    return false;
  }
  if (out != nullptr) {
    out->process = info.hProcess;
    out->thread = info.hThread;
    out->processId = info.dwProcessId;
    out->threadId = info.dwThreadId;
  }
  return true;
}

void* Win32Services::HeapAlloc(size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

bool Win32Services::HeapFree(void* memory) {
  return ::HeapFree(::GetProcessHeap(), 0, memory) != FALSE;
}

void* Win32Services::VirtualAlloc(size_t size) {
  return ::VirtualAlloc(nullptr, size != 0 ? size : 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

bool Win32Services::VirtualFree(void* memory) {
  return memory == nullptr || ::VirtualFree(memory, 0, MEM_RELEASE) != FALSE;
}

bool Win32Services::CallMoveFileEx(ProcAddress proc, const char* from, const char* to,
                                   uint32_t flags) {
  if (proc == nullptr) return false;
  MoveFileExFn fn = reinterpret_cast<MoveFileExFn>(proc);
  return fn(from, to, flags) != FALSE;
}

long Win32Services::CallGetProcessUser(ProcAddress openToken, ProcAddress tokenInformation,
                                       uint8_t* sid, uint32_t capacity) {
  if (openToken == nullptr || tokenInformation == nullptr) return ERROR_PROC_NOT_FOUND;
  HANDLE token = nullptr;
  // The process's own pseudo handle, as GetCurrentProcess gives it.
  if (!reinterpret_cast<OpenProcessTokenFn>(openToken)(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY,
                                                       &token)) {
    return static_cast<long>(::GetLastError());
  }
  // TOKEN_USER: a pointer to the SID, which follows in the buffer, then
  // the SID's attributes.
  DWORD info[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1];
  DWORD needed = 0;
  const BOOL ok = reinterpret_cast<GetTokenInformationFn>(tokenInformation)(
      token, TokenUser, info, sizeof info, &needed);
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return static_cast<long>(error);
  const BYTE* bytes = nullptr;
  std::memcpy(&bytes, info, sizeof bytes);
  // Revision, count of sub-authorities, the 6-byte authority, 4 bytes each.
  const uint32_t length = 8 + 4u * bytes[1];
  if (length > capacity) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(sid, bytes, length);
  return 0;
}

long Win32Services::CallGetFileSecurity(ProcAddress proc, const char* path, uint32_t what,
                                        uint8_t* descriptor, uint32_t capacity) {
  if (proc == nullptr) return ERROR_PROC_NOT_FOUND;
  DWORD needed = 0;
  if (!reinterpret_cast<GetFileSecurityFn>(proc)(path, what, descriptor, capacity, &needed)) {
    return static_cast<long>(::GetLastError());
  }
  return 0;
}

uint32_t Win32Services::GetShortPathNameA(const char* path, char* buffer, uint32_t capacity) {
  return ::GetShortPathNameA(path, buffer, capacity);
}

bool Win32Services::FlushPrivateProfile(const char* file) {
  return ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, file) != FALSE;
}

uint32_t Win32Services::GetWindowsDirectoryA(char* buffer, uint32_t capacity) {
  return ::GetWindowsDirectoryA(buffer, capacity);
}

uint32_t Win32Services::GetLastError() { return ::GetLastError(); }

void Win32Services::SetLastError(uint32_t code) { ::SetLastError(code); }

void Win32Services::OutputDebugStringA(const char* text) { ::OutputDebugStringA(text); }

int Win32Services::MessageBoxA(Window owner, const char* text, const char* caption,
                               uint32_t type) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

// The pauses of the run keep the dialogs answering: the time passes in a
// wait that dispatches whatever arrives.
void Win32Services::Sleep(uint32_t milliseconds) { SleepAnsweringMessages(milliseconds); }

uint32_t Win32Services::MsgWaitForMultipleObjects(uint32_t count, const Handle* objects,
                                                  uint32_t milliseconds, uint32_t mask) {
  return ::MsgWaitForMultipleObjects(count, const_cast<HANDLE*>(objects), FALSE, milliseconds,
                                     mask);
}

uint32_t Win32Services::WaitForSingleObject(Handle object, uint32_t milliseconds) {
  return ::WaitForSingleObject(ToHandle(object), milliseconds);
}

void Win32Services::PlainSleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint32_t Win32Services::GetTickCount() { return ::GetTickCount(); }

bool Win32Services::CallShutdownBlockReasonCreate(ProcAddress proc, Window window,
                                                  const char* reason) {
  using Create = BOOL(WINAPI*)(HWND, LPCWSTR);
  WCHAR wide[256];
  if (::MultiByteToWideChar(CP_ACP, 0, reason, -1, wide, 256) == 0) return false;
  return reinterpret_cast<Create>(proc)(static_cast<HWND>(window), wide) != FALSE;
}

bool Win32Services::CallShutdownBlockReasonDestroy(ProcAddress proc, Window window) {
  using Destroy = BOOL(WINAPI*)(HWND);
  return reinterpret_cast<Destroy>(proc)(static_cast<HWND>(window)) != FALSE;
}

intptr_t Win32Services::SendMessageA(Window window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
  return ::SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

}  // namespace platform
