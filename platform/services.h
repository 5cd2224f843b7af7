// The Windows services the installer uses, as one interface.
//
// The portable core (package reading, the codec, the install engine and the
// kit's file and string classes) reaches Windows only through `Services`.
// Two implementations exist: platform/win32 forwards each call to the ANSI
// Win32 function of the same name (the names carry the A of the ANSI forms,
// which also keeps them clear of <windows.h>'s macros); platform/sim is an in-memory Windows for
// tests with fault injection. Texts are bytes in code page 932.
//
// The calls keep the Win32 shapes and results (BOOL-like bools, registry
// error codes, INVALID_HANDLE_VALUE, 0xFFFFFFFF attributes) so that the
// engine reads like Win32 code and the simulation can follow real semantics.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Opaque handles. A file handle of kInvalidHandle means "not opened".
using Handle = void*;
using RegKey = void*;
using Window = void*;
using Module = void*;
using ItemList = void*;       // a shell item-id list from the folder browser
using ShellAllocator = void*; // the shell's IMalloc
using ProcAddress = void*;    // a function found by GetProcAddress

inline Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
inline RegKey const kHkeyCurrentUser = reinterpret_cast<RegKey>(static_cast<uintptr_t>(0x80000001u));
inline RegKey const kHkeyLocalMachine = reinterpret_cast<RegKey>(static_cast<uintptr_t>(0x80000002u));

// Win32 values that pass through this interface unchanged.
constexpr size_t kMaxPathBuffer = 260;  // MAX_PATH, with the terminator

enum : uint32_t {
  kPlatformWin32s = 0,
  kPlatformWindows = 1,  // VER_PLATFORM_WIN32_WINDOWS (95, 98, Me)
  kPlatformNt = 2,       // VER_PLATFORM_WIN32_NT

  kGenericRead = 0x80000000u,
  kGenericWrite = 0x40000000u,
  kFileShareRead = 0x1,
  kFileShareWrite = 0x2,
  kCreateNew = 1,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kOpenAlways = 4,

  kFileBegin = 0,
  kFileCurrent = 1,
  kFileEnd = 2,

  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
  kInvalidAttributes = 0xFFFFFFFFu,

  kKeyAllAccess = 0xF003F,
  kKeyRead = 0x20019,
  kRegNone = 0,
  kRegSz = 1,
  kRegBinary = 3,
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorMoreData = 234,

  kCreateNewProcessGroup = 0x200,

  kMbOk = 0,
  kMbYesNo = 4,
  kIdOk = 1,
  kIdCancel = 2,
  kIdYes = 6,
  kIdNo = 7,

  kBffmInitialized = 1,
  kBffmSetSelectionA = 0x466,

  kMoveFileDelayUntilReboot = 0x4,
};

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;  // as GetVersionExA reports it (9x: low word is the build)
  uint32_t platformId = 0;
};

// The folder browser's callback, with the shape of BFFCALLBACK.
using BrowseCallback = int (*)(Window browser, unsigned message, intptr_t param, intptr_t data);

struct BrowseRequest {
  Window owner = nullptr;
  const char* title = nullptr;
  BrowseCallback callback = nullptr;
  intptr_t callbackData = 0;
};

struct ProcessInfo {
  Handle process = nullptr;
  Handle thread = nullptr;
  uint32_t processId = 0;
  uint32_t threadId = 0;
};

class Services {
 public:
  virtual ~Services() = default;

  // Version and command line.
  virtual bool GetVersionExA(OsVersion* out) = 0;
  virtual const char* GetCommandLineA() = 0;

  // Registry: results are Win32 error codes (0 = success).
  virtual long RegOpenKeyExA(RegKey root, const char* subKey, uint32_t access, RegKey* out) = 0;
  // `size` is the buffer's capacity in and the data's length out; a value
  // that does not fit gives kErrorMoreData. `data` may be null to ask the size.
  virtual long RegQueryValueExA(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                               uint32_t* size) = 0;
  virtual long RegSetValueExA(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                             uint32_t size) = 0;
  virtual long RegDeleteValueA(RegKey key, const char* name) = 0;
  virtual long RegCloseKey(RegKey key) = 0;

  // Files.
  virtual Handle CreateFileA(const char* path, uint32_t access, uint32_t share,
                            uint32_t disposition) = 0;
  virtual bool ReadFile(Handle file, void* buffer, uint32_t count, uint32_t* done) = 0;
  virtual bool WriteFile(Handle file, const void* buffer, uint32_t count, uint32_t* done) = 0;
  // Moves the position (method kFileBegin/Current/End); the new position out.
  virtual bool SetFilePointer(Handle file, int64_t distance, uint32_t method,
                              uint64_t* newPosition) = 0;
  virtual bool GetFileSize(Handle file, uint64_t* size) = 0;
  // Makes the current position the file's end (cuts off what follows).
  // Not every implementation offers it; the default reports failure.
  virtual bool SetEndOfFile(Handle file) {
    (void)file;
    return false;
  }
  virtual bool CloseHandle(Handle handle) = 0;
  // The absolute form of `path` into `buffer` (capacity bytes with the NUL);
  // returns the length, or 0 on failure, or the needed size when it does not fit.
  virtual uint32_t GetFullPathNameA(const char* path, char* buffer, uint32_t capacity) = 0;
  virtual uint32_t GetFileAttributesA(const char* path) = 0;
  virtual bool SetFileAttributesA(const char* path, uint32_t attributes) = 0;
  virtual bool DeleteFileA(const char* path) = 0;
  // Renames a file or folder; fails when `to` exists (as on Windows 95).
  virtual bool MoveFileA(const char* from, const char* to) = 0;
  // True when FindFirstFileA finds a match for `pattern` (the find is closed).
  virtual bool FindFile(const char* pattern) = 0;

  // Folders.
  virtual bool CreateDirectoryA(const char* path) = 0;
  virtual bool RemoveDirectoryA(const char* path) = 0;

  // Free space. The extended query is looked up at run time.
  virtual Module LoadLibraryA(const char* name) = 0;
  virtual ProcAddress GetProcAddress(Module module, const char* name) = 0;
  virtual bool FreeLibrary(Module module) = 0;
  // Calls a GetDiskFreeSpaceExA found by GetProcAddress.
  virtual bool CallGetDiskFreeSpaceEx(ProcAddress proc, const char* root, uint64_t* freeToCaller,
                                      uint64_t* totalBytes, uint64_t* totalFree) = 0;
  virtual bool GetDiskFreeSpaceA(const char* root, uint32_t* sectorsPerCluster,
                                uint32_t* bytesPerSector, uint32_t* freeClusters,
                                uint32_t* totalClusters) = 0;

  // Shell folder browser.
  virtual ItemList SHBrowseForFolderA(const BrowseRequest& request) = 0;
  // Fills `path` (260 bytes); false when the item has no file-system path.
  virtual bool SHGetPathFromIDListA(ItemList items, char* path) = 0;
  virtual ShellAllocator SHGetMalloc() = 0;
  virtual void ShellFree(ShellAllocator allocator, void* memory) = 0;
  virtual void ShellRelease(ShellAllocator allocator) = 0;

  // Processes.
  virtual bool CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                             const char* currentFolder, ProcessInfo* out) = 0;

  // The process heap.
  virtual void* HeapAlloc(size_t size) = 0;
  virtual bool HeapFree(void* memory) = 0;

  // Deletion at the next restart, for files that cannot be deleted now.
  // Windows NT: MoveFileExA with kMoveFileDelayUntilReboot and no new name,
  // looked up at run time (the KERNEL32 of Windows 95 has it only as a stub
  // that fails); calls a MoveFileExA found by GetProcAddress.
  virtual bool CallMoveFileEx(ProcAddress proc, const char* from, const char* to,
                              uint32_t flags) = 0;
  // Windows 9x: "NUL=<short path>" lines in the [rename] section of
  // WININIT.INI in the Windows folder, which names only short (8.3) paths.
  // Both give the length of the text put into `buffer`, or 0 on failure, or
  // more than the capacity when it does not fit.
  virtual uint32_t GetWindowsDirectoryA(char* buffer, uint32_t capacity) = 0;
  virtual uint32_t GetShortPathNameA(const char* path, char* buffer, uint32_t capacity) = 0;

  // User interaction and time.
  virtual int MessageBoxA(Window owner, const char* text, const char* caption, uint32_t type) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  virtual intptr_t SendMessageA(Window window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) = 0;
};

// The services in force for this process. The Windows program installs the
// real ones at start-up; tests install a simulated Windows.
Services& Os();
void SetServices(Services* services);

}  // namespace platform
