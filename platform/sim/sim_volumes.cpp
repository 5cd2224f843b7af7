// Volumes (drives and shares) and their free space, with the KERNEL32 module
// through which the extended free-space query is found.
#include "platform/sim/simulated_windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "text/path_text.h"
#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

namespace {

// Fixed values handed out for the one module and the one export.
Module const kKernel32 = reinterpret_cast<Module>(static_cast<uintptr_t>(0x7C800000u));
ProcAddress const kDiskFreeSpaceExProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x7C80F000u));
Module const kUser32 = reinterpret_cast<Module>(static_cast<uintptr_t>(0x7E410000u));
ProcAddress const kBlockReasonCreateProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x7E42A000u));
ProcAddress const kBlockReasonDestroyProc =
    reinterpret_cast<ProcAddress>(static_cast<uintptr_t>(0x7E42A100u));

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and inspection

void SimulatedWindows::AddDrive(char letter, uint64_t freeBytes, uint32_t bytesPerSector,
                                uint32_t sectorsPerCluster) {
  std::string key = paths::Fold(std::string(1, letter) + ":");
  Impl::Volume& v = impl_->volumes[key];
  v.freeBytes = freeBytes;
  v.bytesPerSector = bytesPerSector;
  v.sectorsPerCluster = sectorsPerCluster;
}

void SimulatedWindows::SetFreeBytes(char letter, uint64_t freeBytes) {
  std::string key = paths::Fold(std::string(1, letter) + ":");
  auto it = impl_->volumes.find(key);
  if (it != impl_->volumes.end()) it->second.freeBytes = freeBytes;
}

void SimulatedWindows::AddShare(const std::string& root, uint64_t freeBytes) {
  paths::Parsed p;
  if (!paths::Parse(root.c_str(), std::string(), &p)) return;
  impl_->volumes[paths::RootKey(p)].freeBytes = freeBytes;
}

uint64_t SimulatedWindows::FreeBytes(char letter) const {
  auto it = impl_->volumes.find(paths::Fold(std::string(1, letter) + ":"));
  return it == impl_->volumes.end() ? 0 : it->second.freeBytes;
}

// ---------------------------------------------------------------------------
// Free space

Module SimulatedWindows::LoadLibraryA(const char* name) {
  if (name == nullptr) return nullptr;
  std::string n = paths::Fold(name);
  if (n == "ADVAPI32.DLL" || n == "ADVAPI32") {
    ++loadedModules_;
    return kAdvapi32;
  }
  const bool user32 = n == "USER32.DLL" || n == "USER32";
  if (!user32 && n != "KERNEL32.DLL" && n != "KERNEL32") return nullptr;
  ++loadedModules_;
  return user32 ? kUser32 : kKernel32;
}

ProcAddress SimulatedWindows::GetProcAddress(Module module, const char* name) {
  if (loadedModules_ == 0 || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
  if (module == kUser32) {
    // The block reasons came with Windows Vista (NT 6.0).
    if (version_.platformId != kPlatformNt || version_.major < 6) return nullptr;
    if (std::strcmp(name, "ShutdownBlockReasonCreate") == 0) return kBlockReasonCreateProc;
    if (std::strcmp(name, "ShutdownBlockReasonDestroy") == 0) return kBlockReasonDestroyProc;
    return nullptr;
  }
  if (module == kAdvapi32) {
    // Every version exports them (Windows 9x as stubs that fail).
    if (securityCallsOverride_ == 0) return nullptr;
    if (std::strcmp(name, "OpenProcessToken") == 0) return kOpenProcessTokenProc;
    if (std::strcmp(name, "GetTokenInformation") == 0) return kGetTokenInformationProc;
    if (std::strcmp(name, "GetFileSecurityA") == 0) return kGetFileSecurityProc;
    return nullptr;
  }
  if (module != kKernel32) return nullptr;
  // Export names compare case-sensitively. MoveFileExA is there on every
  // version (on Windows 9x a stub that fails).
  if (std::strcmp(name, "MoveFileExA") == 0) return kMoveFileExProc;
  if (std::strcmp(name, "GetDiskFreeSpaceExA") != 0) return nullptr;
  bool present = diskFreeExOverride_ >= 0
                     ? diskFreeExOverride_ == 1
                     : !(version_.platformId == kPlatformWindows && version_.minor == 0 &&
                         (version_.build & 0xFFFF) < 1000);
  return present ? kDiskFreeSpaceExProc : nullptr;
}

bool SimulatedWindows::FreeLibrary(Module module) {
  if ((module != kKernel32 && module != kUser32 && module != kAdvapi32) || loadedModules_ == 0) {
    return false;
  }
  --loadedModules_;
  return true;
}

bool SimulatedWindows::CallShutdownBlockReasonCreate(ProcAddress proc, Window window,
                                                     const char* reason) {
  if (proc != kBlockReasonCreateProc || window == nullptr || reason == nullptr) return false;
  blockWindow_ = window;
  shutdownBlockReasons.push_back(reason);
  return true;
}

bool SimulatedWindows::CallShutdownBlockReasonDestroy(ProcAddress proc, Window window) {
  if (proc != kBlockReasonDestroyProc || window == nullptr || window != blockWindow_) return false;
  blockWindow_ = nullptr;
  return true;
}

bool SimulatedWindows::CallGetDiskFreeSpaceEx(ProcAddress proc, const char* root,
                                              uint64_t* freeToCaller, uint64_t* totalBytes,
                                              uint64_t* totalFree) {
  if (proc != kDiskFreeSpaceExProc) return false;
  Impl::Where w;
  if (!impl_->Resolve(root != nullptr ? root : "\\", currentFolder_, &w) || !w.volumeExists) {
    return false;
  }
  if (!impl_->IsFolderKey(w.key)) return false;  // any folder of the volume
  const Impl::Volume& v = impl_->volumes[w.volume];
  if (freeToCaller) *freeToCaller = v.freeBytes;
  if (totalBytes) *totalBytes = v.freeBytes + impl_->UsedBytes(w.volume);
  if (totalFree) *totalFree = v.freeBytes;
  return true;
}

bool SimulatedWindows::GetDiskFreeSpaceA(const char* root, uint32_t* sectorsPerCluster,
                                         uint32_t* bytesPerSector, uint32_t* freeClusters,
                                         uint32_t* totalClusters) {
  const char* r = root != nullptr ? root : "\\";
  Impl::Where w;
  // The classic query takes a root with its trailing backslash.
  if (!impl_->Resolve(r, currentFolder_, &w) || !w.volumeExists || !w.IsRoot()) return false;
  if (!pathtext::EndsWithBackslash(r)) return false;
  // The first Windows 95 (before OSR2) takes no \\server\share\ root.
  if (r[0] == '\\' && r[1] == '\\' && version_.platformId == kPlatformWindows &&
      version_.minor == 0 && (version_.build & 0xFFFF) < 1000) {
    return false;
  }
  const Impl::Volume& v = impl_->volumes[w.volume];
  uint64_t cluster = uint64_t(v.bytesPerSector) * v.sectorsPerCluster;
  if (cluster == 0) return false;
  // Windows 9x caps the classic figures at 2 GiB; others at 32-bit counts.
  uint64_t cap = version_.platformId == kPlatformWindows ? 0x7FFF8000u / cluster : 0xFFFFFFFFu;
  uint64_t freeC = std::min<uint64_t>(v.freeBytes / cluster, cap);
  uint64_t totalC = std::min<uint64_t>((v.freeBytes + impl_->UsedBytes(w.volume)) / cluster, cap);
  if (sectorsPerCluster) *sectorsPerCluster = v.sectorsPerCluster;
  if (bytesPerSector) *bytesPerSector = v.bytesPerSector;
  if (freeClusters) *freeClusters = static_cast<uint32_t>(freeC);
  if (totalClusters) *totalClusters = static_cast<uint32_t>(totalC);
  return true;
}

}  // namespace sim
