// The Windows services the installer uses, as one interface.
//
// The portable core (package reading, the codec, the install engine and the
// kit's file and string classes) reaches Windows only through `Services`.
// The calls are listed once, in platform/service_calls.def, each with what it
// means; this header gives their types and the Win32 values they pass.
// Two implementations exist: platform/win32 forwards each call to the ANSI
// Win32 function of the same name (the names carry the A of the ANSI forms,
// which also keeps them clear of <windows.h>'s macros); platform/sim is an
// in-memory Windows for tests. platform/fault_injecting_services wraps either
// and fails chosen calls. Texts are bytes in code page 932.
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
  kAttrReparsePoint = 0x400,
  kInvalidAttributes = 0xFFFFFFFFu,

  kKeyAllAccess = 0xF003F,
  kKeyRead = 0x20019,
  kRegNone = 0,
  kRegSz = 1,
  kRegBinary = 3,
  // Win32 error codes: the registry calls' results and GetLastError's.
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNotSameDevice = 17,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorHandleDiskFull = 39,
  kErrorDiskFull = 112,
  kErrorInvalidName = 123,
  kErrorProcNotFound = 127,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorMoreData = 234,
  kErrorCallNotImplemented = 120,
  kErrorInsufficientBuffer = 122,

  kOwnerSecurityInformation = 0x1,
  kDaclSecurityInformation = 0x4,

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

  kWaitObject0 = 0,
  kWaitTimeout = 0x102,
  kWaitFailed = 0xFFFFFFFFu,
  kInfinite = 0xFFFFFFFFu,
};

// What GetFileInformationByHandle tells of an open file: its attributes and
// its number of names (hard links; 1 on FAT and on Windows 9x).
struct FileInformation {
  uint32_t attributes = 0;
  uint32_t links = 0;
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

// The interface: one pure virtual method per row of service_calls.def, in
// the table's order, with the table's parameters and results. What each call
// means is said beside its row there.
class Services {
 public:
  virtual ~Services() = default;

#define SERVICE_CALL(result, method, name, parameters, arguments, onFault) \
  virtual result method parameters = 0;
#define PLAIN_CALL(result, method, parameters, arguments) virtual result method parameters = 0;
#include "platform/service_calls.def"
};

// The services in force for this process. The test builds of the Windows
// program install theirs at start-up and tests install a simulated Windows;
// the shipped program defines Os() itself, as the real Windows only
// (platform/win32/shipped/process_services.cpp).
Services& Os();
void SetServices(Services* services);

}  // namespace platform
