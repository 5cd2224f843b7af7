// The registry: keys and values, access limits, and the registry calls.
#include "platform/sim/simulated_windows.h"

#include <cstring>
#include <string>

#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

namespace {

constexpr uint32_t kKeyQueryValue = 0x1;
constexpr uint32_t kKeySetValue = 0x2;
constexpr long kErrorInvalidParameter = 87;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and inspection

void SimulatedWindows::AddRegKey(const std::string& key) { impl_->MakeRegKey(key); }

void SimulatedWindows::SetRegValue(const std::string& key, const std::string& name,
                                   const RegValue& value) {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return;
  impl_->MakeRegKey(key);
  impl_->regKeys[k][paths::Fold(name)] = value;
}

void SimulatedWindows::SetRegString(const std::string& key, const std::string& name,
                                    const std::string& text) {
  SetRegValue(key, name, RegValue{kRegSz, text + std::string(1, '\0')});
}

bool SimulatedWindows::HasRegKey(const std::string& key) const {
  std::string k;
  return Impl::RegKeyName(key, &k) && impl_->RegKeyExists(k);
}

bool SimulatedWindows::HasRegValue(const std::string& key, const std::string& name) const {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return false;
  auto it = impl_->regKeys.find(k);
  return it != impl_->regKeys.end() && it->second.count(paths::Fold(name));
}

RegValue SimulatedWindows::GetRegValue(const std::string& key, const std::string& name) const {
  std::string k;
  if (!Impl::RegKeyName(key, &k)) return RegValue();
  auto it = impl_->regKeys.find(k);
  if (it == impl_->regKeys.end()) return RegValue();
  auto v = it->second.find(paths::Fold(name));
  return v == it->second.end() ? RegValue() : v->second;
}

std::string SimulatedWindows::GetRegString(const std::string& key, const std::string& name) const {
  Bytes data = GetRegValue(key, name).data;
  size_t end = data.find('\0');
  return end == std::string::npos ? data : data.substr(0, end);
}

void SimulatedWindows::LimitRegAccess(const std::string& key, uint32_t allowed) {
  std::string k;
  if (Impl::RegKeyName(key, &k)) impl_->regLimits[k] = allowed;
}

int SimulatedWindows::OpenKeyCount() const { return static_cast<int>(impl_->regHandles.size()); }

// ---------------------------------------------------------------------------
// Registry

long SimulatedWindows::RegOpenKeyExA(RegKey root, const char* subKey, uint32_t access,
                                     RegKey* out) {
  if (out == nullptr) return kErrorInvalidParameter;
  std::string base;
  uint32_t baseAccess = 0;
  if (!impl_->RegHandle(root, &base, &baseAccess)) return kErrorInvalidHandle;
  std::string key = base;
  if (subKey != nullptr && subKey[0] != '\0') {
    if (!Impl::RegKeyName(base + "\\" + subKey, &key)) return kErrorFileNotFound;
  }
  if (!impl_->RegKeyExists(key)) return kErrorFileNotFound;
  auto limit = impl_->regLimits.find(key);
  if (limit != impl_->regLimits.end() && (access & ~limit->second) != 0) return kErrorAccessDenied;
  RegKey h = impl_->NewHandleValue();
  impl_->regHandles[h] = Impl::RegOpen{key, access};
  *out = h;
  return kErrorSuccess;
}

long SimulatedWindows::RegQueryValueExA(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                                        uint32_t* size) {
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeyQueryValue)) return kErrorAccessDenied;
  if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
  auto node = impl_->regKeys.find(k);
  if (node == impl_->regKeys.end()) return kErrorFileNotFound;
  auto v = node->second.find(paths::Fold(name ? name : ""));
  if (v == node->second.end()) return kErrorFileNotFound;
  const RegValue& value = v->second;
  uint32_t needed = static_cast<uint32_t>(value.data.size());
  if (type != nullptr) *type = value.type;
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return kErrorSuccess;
  }
  if (*size < needed) {
    *size = needed;
    return kErrorMoreData;
  }
  std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return kErrorSuccess;
}

long SimulatedWindows::RegSetValueExA(RegKey key, const char* name, uint32_t type,
                                      const uint8_t* data, uint32_t size) {
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeySetValue)) return kErrorAccessDenied;
  if (data == nullptr && size != 0) return kErrorInvalidParameter;
  impl_->TouchRegistry(k);
  durability.push_back("set " + k + "\\" + (name ? name : ""));
  impl_->regKeys[k][paths::Fold(name ? name : "")] =
      RegValue{type, Bytes(reinterpret_cast<const char*>(data), data ? size : 0)};
  return kErrorSuccess;
}

long SimulatedWindows::RegDeleteValueA(RegKey key, const char* name) {
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!(access & kKeySetValue)) return kErrorAccessDenied;
  auto node = impl_->regKeys.find(k);
  if (node == impl_->regKeys.end()) return kErrorFileNotFound;
  if (node->second.count(paths::Fold(name ? name : "")) != 0) impl_->TouchRegistry(k);
  if (node->second.erase(paths::Fold(name ? name : "")) == 0) return kErrorFileNotFound;
  return kErrorSuccess;
}

long SimulatedWindows::RegFlushKey(RegKey key) {
  std::string k;
  uint32_t access = 0;
  if (!impl_->RegHandle(key, &k, &access)) return kErrorInvalidHandle;
  if (!regFlushWritesNothing_) impl_->regDurable.erase(Impl::RegRootOf(k));
  durability.push_back("key " + k);
  return kErrorSuccess;
}

long SimulatedWindows::RegCloseKey(RegKey key) {
  if (key == kHkeyLocalMachine || key == kHkeyCurrentUser) return kErrorSuccess;
  if (impl_->regHandles.erase(key) == 0) return kErrorInvalidHandle;
  return kErrorSuccess;
}

}  // namespace sim
