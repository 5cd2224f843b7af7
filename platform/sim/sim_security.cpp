// Owners and rights on Windows NT: the process's user, the files' owners and
// DACLs, the descriptor a file is created with, and GetFileSecurityA's
// self-relative descriptors, as the security calls found in ADVAPI32 give
// them (stubs that fail on Windows 9x).
#include "platform/sim/simulated_windows.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_machine_state.h"

namespace sim {

using namespace platform;

namespace {

constexpr uint16_t kSelfRelative = 0x8000;
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kDaclProtected = 0x1000;
constexpr uint8_t kAllowed = 0;
constexpr uint8_t kDenied = 1;

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// "S-1-5-32-544" as the bytes of a SID: revision, count of sub-authorities,
// the authority (6 bytes, big-endian), the sub-authorities (little-endian).
std::string SidBytes(const std::string& text) {
  std::vector<uint64_t> parts;
  for (size_t at = 2; at < text.size();) {
    size_t end = text.find('-', at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(std::strtoull(text.substr(at, end - at).c_str(), nullptr, 10));
    at = end + 1;
  }
  std::string out;
  out.push_back(static_cast<char>(parts.at(0)));
  out.push_back(static_cast<char>(parts.size() - 2));
  for (int i = 5; i >= 0; --i) out.push_back(static_cast<char>((parts.at(1) >> (8 * i)) & 0xFF));
  for (size_t i = 2; i < parts.size(); ++i) Put32(&out, static_cast<uint32_t>(parts[i]));
  return out;
}

std::string SidText(const uint8_t* sid) {
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
  for (int i = 0; i < sid[1]; ++i) text += "-" + std::to_string(Get32(sid + 8 + 4 * i));
  return text;
}

std::string AclBytes(const std::vector<Ace>& aces) {
  std::string body;
  for (const Ace& ace : aces) {
    const std::string sid = SidBytes(ace.sid);
    body.push_back(static_cast<char>(ace.deny ? kDenied : kAllowed));
    body.push_back('\0');
    Put16(&body, static_cast<uint16_t>(8 + sid.size()));
    Put32(&body, ace.mask);
    body += sid;
  }
  std::string acl;
  acl.push_back('\2');  // ACL_REVISION
  acl.push_back('\0');
  Put16(&acl, static_cast<uint16_t>(8 + body.size()));
  Put16(&acl, static_cast<uint16_t>(aces.size()));
  Put16(&acl, 0);
  return acl + body;
}

// The allow and deny entries of a self-relative descriptor's DACL, and
// whether it is marked protected; false when it has no DACL.
bool ReadDacl(const uint8_t* sd, std::vector<Ace>* aces, bool* isProtected) {
  const uint16_t control = Get16(sd + 2);
  if (!(control & kSelfRelative) || !(control & kDaclPresent)) return false;
  const uint32_t daclAt = Get32(sd + 16);
  if (daclAt == 0) return false;
  const uint8_t* acl = sd + daclAt;
  const uint8_t* ace = acl + 8;
  for (uint16_t i = 0, count = Get16(acl + 4); i < count; ++i) {
    if (ace[0] == kAllowed || ace[0] == kDenied) {
      aces->push_back(Ace{SidText(ace + 8), Get32(ace + 4), ace[0] == kDenied});
    }
    ace += Get16(ace + 2);
  }
  *isProtected = (control & kDaclProtected) != 0;
  return true;
}

long CopyOut(const std::string& bytes, uint8_t* out, uint32_t capacity) {
  if (bytes.size() > capacity) return kErrorInsufficientBuffer;
  std::memcpy(out, bytes.data(), bytes.size());
  return 0;
}

}  // namespace

std::vector<Ace> SimulatedWindows::Impl::RightsOf(const std::string& key) const {
  for (const Node* n = Find(key); n != nullptr; n = Find(n->parent)) {
    if (n->ownRights) return n->rights;
  }
  return {Ace{sids::kAdministrators, kFileAllAccess}, Ace{sids::kSystem, kFileAllAccess},
          Ace{sids::kUsers, kFileReadAndExecute}};
}

void SimulatedWindows::SetOwner(const std::string& path, const std::string& sid) {
  Impl::Where w;
  if (impl_->Resolve(path.c_str(), currentFolder_, &w)) {
    if (Impl::Node* n = impl_->Find(w.key)) n->owner = sid;
  }
}

std::string SimulatedWindows::Owner(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return std::string();
  const Impl::Node* n = impl_->Find(w.key);
  if (n == nullptr) return std::string();
  return n->owner.empty() ? sids::kAdministrators : n->owner;
}

void SimulatedWindows::SetRights(const std::string& path, const std::vector<Ace>& dacl) {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return;
  if (Impl::Node* n = impl_->Find(w.key)) {
    n->ownRights = true;
    n->rights = dacl;
  }
}

std::vector<Ace> SimulatedWindows::Rights(const std::string& path) const {
  Impl::Where w;
  if (!impl_->Resolve(path.c_str(), currentFolder_, &w)) return {};
  return impl_->RightsOf(w.key);
}

void SimulatedWindows::SetKeepsRights(char letter, bool keeps) {
  auto it = impl_->volumes.find(paths::Fold(std::string(1, letter) + ":"));
  if (it != impl_->volumes.end()) it->second.keepsRights = keeps;
}

Handle SimulatedWindows::CreateFileWithDescriptorA(const char* path, uint32_t access,
                                                   uint32_t share, uint32_t disposition,
                                                   const void* descriptor) {
  Impl::Where w;
  const bool existed = impl_->Resolve(path, currentFolder_, &w) && impl_->Find(w.key) != nullptr;
  const Handle h = CreateFileA(path, access, share, disposition);
  if (h == kInvalidHandle || existed || descriptor == nullptr ||
      version_.platformId != kPlatformNt) {
    return h;
  }
  std::vector<Ace> given;
  bool isProtected = false;
  if (ReadDacl(static_cast<const uint8_t*>(descriptor), &given, &isProtected)) {
    Impl::Node& n = *impl_->Find(w.key);
    // Windows 2000 and later merge the folder's inheritable entries into
    // the creator's DACL unless it is protected; NT 4.0 takes it as given.
    if (!isProtected && version_.major >= 5) {
      for (const Ace& ace : impl_->RightsOf(w.parent)) given.push_back(ace);
    }
    n.ownRights = true;
    n.rights = given;
  }
  return h;
}

long SimulatedWindows::CallGetProcessUser(ProcAddress openToken, ProcAddress tokenInformation,
                                          uint8_t* sid, uint32_t capacity) {
  if (openToken != kOpenProcessTokenProc || tokenInformation != kGetTokenInformationProc) {
    return kErrorProcNotFound;
  }
  if (version_.platformId != kPlatformNt) return kErrorCallNotImplemented;
  return CopyOut(SidBytes(processUser_), sid, capacity);
}

long SimulatedWindows::CallGetFileSecurity(ProcAddress proc, const char* path, uint32_t what,
                                           uint8_t* descriptor, uint32_t capacity) {
  if (proc != kGetFileSecurityProc) return kErrorProcNotFound;
  if (version_.platformId != kPlatformNt) return kErrorCallNotImplemented;
  Impl::Where w;
  if (!impl_->ResolveCall(path, currentFolder_, &w)) return kErrorFileNotFound;
  const Impl::Node* n = impl_->Named(w);
  if (n == nullptr) return kErrorFileNotFound;
  const bool keeps = impl_->volumes[w.volume].keepsRights;
  // The header: revision, padding, control, then the offsets of owner,
  // group, SACL and DACL.
  std::string owner, dacl;
  if (what & kOwnerSecurityInformation) {
    owner = SidBytes(!keeps ? sids::kEveryone : n->owner.empty() ? sids::kAdministrators : n->owner);
  }
  if ((what & kDaclSecurityInformation) && keeps) dacl = AclBytes(impl_->RightsOf(w.key));
  std::string sd;
  sd.push_back('\1');
  sd.push_back('\0');
  Put16(&sd, static_cast<uint16_t>(kSelfRelative | (dacl.empty() ? 0 : kDaclPresent)));
  Put32(&sd, owner.empty() ? 0 : 20);
  Put32(&sd, 0);
  Put32(&sd, 0);
  Put32(&sd, dacl.empty() ? 0 : static_cast<uint32_t>(20 + owner.size()));
  return CopyOut(sd + owner + dacl, descriptor, capacity);
}

}  // namespace sim
