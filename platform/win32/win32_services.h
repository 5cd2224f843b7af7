// The real Windows behind the services interface: every call forwards to
// the ANSI Win32 function of the same name. Only functions that Windows 95
// exports are imported; GetDiskFreeSpaceExA (from Windows 95 OSR2 on) and
// MoveFileExA (a failing stub on Windows 9x) are reached through
// GetProcAddress by the caller.
#pragma once

#include "platform/services.h"

namespace platform {

class Win32Services : public Services {
 public:
  bool GetVersionExA(OsVersion* out) override;
  const char* GetCommandLineA() override;

  long RegOpenKeyExA(RegKey root, const char* subKey, uint32_t access, RegKey* out) override;
  long RegQueryValueExA(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                        uint32_t* size) override;
  long RegSetValueExA(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                      uint32_t size) override;
  long RegDeleteValueA(RegKey key, const char* name) override;
  long RegCloseKey(RegKey key) override;

  Handle CreateFileA(const char* path, uint32_t access, uint32_t share,
                     uint32_t disposition) override;
  bool ReadFile(Handle file, void* buffer, uint32_t count, uint32_t* done) override;
  bool WriteFile(Handle file, const void* buffer, uint32_t count, uint32_t* done) override;
  bool SetFilePointer(Handle file, int64_t distance, uint32_t method,
                      uint64_t* newPosition) override;
  bool GetFileSize(Handle file, uint64_t* size) override;
  bool SetEndOfFile(Handle file) override;
  bool CloseHandle(Handle handle) override;
  uint32_t GetFullPathNameA(const char* path, char* buffer, uint32_t capacity) override;
  uint32_t GetFileAttributesA(const char* path) override;
  bool SetFileAttributesA(const char* path, uint32_t attributes) override;
  bool DeleteFileA(const char* path) override;
  bool MoveFileA(const char* from, const char* to) override;
  bool FindFile(const char* pattern) override;

  bool CreateDirectoryA(const char* path) override;
  bool RemoveDirectoryA(const char* path) override;

  Module LoadLibraryA(const char* name) override;
  ProcAddress GetProcAddress(Module module, const char* name) override;
  bool FreeLibrary(Module module) override;
  bool CallGetDiskFreeSpaceEx(ProcAddress proc, const char* root, uint64_t* freeToCaller,
                              uint64_t* totalBytes, uint64_t* totalFree) override;
  bool GetDiskFreeSpaceA(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                         uint32_t* freeClusters, uint32_t* totalClusters) override;

  ItemList SHBrowseForFolderA(const BrowseRequest& request) override;
  bool SHGetPathFromIDListA(ItemList items, char* path) override;
  ShellAllocator SHGetMalloc() override;
  void ShellFree(ShellAllocator allocator, void* memory) override;
  void ShellRelease(ShellAllocator allocator) override;

  bool CreateProcessA(const char* application, char* commandLine, uint32_t flags,
                      const char* currentFolder, ProcessInfo* out) override;

  void* HeapAlloc(size_t size) override;
  bool HeapFree(void* memory) override;

  bool CallMoveFileEx(ProcAddress proc, const char* from, const char* to,
                      uint32_t flags) override;
  uint32_t GetWindowsDirectoryA(char* buffer, uint32_t capacity) override;
  uint32_t GetShortPathNameA(const char* path, char* buffer, uint32_t capacity) override;

  int MessageBoxA(Window owner, const char* text, const char* caption, uint32_t type) override;
  void Sleep(uint32_t milliseconds) override;
  intptr_t SendMessageA(Window window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) override;
};

}  // namespace platform
