#include "engine/file_rights.h"

#include <cstring>

#include "platform/optional_calls.h"
#include "platform/services.h"

using platform::FindOptionalCall;
using platform::LoadOptionalModule;
using platform::OptionalCall;
using platform::Os;

namespace {

// SIDs: revision 1, the count of sub-authorities, the 6-byte authority,
// then the sub-authorities, 4 bytes each.
const uint8_t kAdministrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
const uint8_t kSystem[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const uint8_t kEveryone[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr uint32_t kMaxSid = 8 + 4 * 15;

constexpr uint32_t kFileAllAccess = 0x001F01FF;
// What lets another change the file's bytes, its rights or its owner:
// FILE_WRITE_DATA, FILE_APPEND_DATA, WRITE_DAC, WRITE_OWNER, GENERIC_ALL,
// GENERIC_WRITE.
constexpr uint32_t kChangeRights = 0x2 | 0x4 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;
// A descriptor's control: self-relative, a DACL present; and, from Windows
// 2000 on, protected (no inherited entries merged into it). NT 4.0 merges
// none and predates the bit, so it is not set there.
constexpr uint32_t kJournalControl = 0x8000 | 0x0004;
constexpr uint32_t kProtectedDacl = 0x1000;
constexpr uint8_t kAccessAllowed = 0;
constexpr uint8_t kAccessDenied = 1;
constexpr uint8_t kInheritOnly = 0x08;

uint32_t SidLength(const uint8_t* sid) { return 8 + 4u * sid[1]; }

// A descriptor holds its words in the machine's byte order (little-endian
// on every Windows the installer runs on), aligned or not.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint32_t Half(const uint8_t* p) { return Word(p) & 0xFFFF; }
void PutWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// `a` lies whole in its buffer; `b` is compared only when as long.
bool SameSid(const uint8_t* a, const uint8_t* b) {
  return a[1] == b[1] && std::memcmp(a, b, SidLength(b)) == 0;
}

// ADVAPI32's security calls, found for one use.
class SecurityCalls {
 public:
  SecurityCalls() : module_(LoadOptionalModule(OptionalCall::GetFileSecurityA)) {
    if (module_ == nullptr) return;
    openToken_ = FindOptionalCall(module_, OptionalCall::OpenProcessToken);
    tokenInformation_ = FindOptionalCall(module_, OptionalCall::GetTokenInformation);
    fileSecurity_ = FindOptionalCall(module_, OptionalCall::GetFileSecurityA);
  }
  ~SecurityCalls() {
    if (module_ != nullptr) Os().FreeLibrary(module_);
  }
  bool Present() const { return openToken_ != nullptr && tokenInformation_ != nullptr &&
                                fileSecurity_ != nullptr; }
  long ProcessUser(uint8_t (&sid)[kMaxSid]) const {
    return Os().CallGetProcessUser(openToken_, tokenInformation_, sid, sizeof sid);
  }
  platform::ProcAddress FileSecurity() const { return fileSecurity_; }

 private:
  platform::Module module_;
  platform::ProcAddress openToken_ = nullptr;
  platform::ProcAddress tokenInformation_ = nullptr;
  platform::ProcAddress fileSecurity_ = nullptr;
};

// Appends an entry allowing `sid` full access at `at`; returns the end.
uint8_t* PutFullAccess(uint8_t* at, const uint8_t* sid) {
  const uint32_t length = SidLength(sid);
  at[0] = kAccessAllowed;
  at[1] = 0;
  PutWord(at + 2, 8 + length);  // the size's 16 bits, then the mask's
  PutWord(at + 4, kFileAllAccess);
  std::memcpy(at + 8, sid, length);
  return at + 8 + length;
}

}  // namespace

JournalDescriptor::Result JournalDescriptor::Build() {
  SecurityCalls calls;
  if (!calls.Present()) return kNoRights;
  uint8_t user[kMaxSid];
  const long error = calls.ProcessUser(user);
  if (error == platform::kErrorCallNotImplemented) return kNoRights;
  // (The SID fits its buffer, so it has at most 15 sub-authorities.)
  if (error != platform::kErrorSuccess) return kFailed;
  // The header (revision, control, the offsets of owner, group and SACL,
  // none, and of the DACL), then the DACL (revision 2, its size, 3 entries).
  std::memset(bytes_, 0, sizeof bytes_);
  bytes_[0] = 1;
  platform::OsVersion version;
  const bool mergesInherited = Os().GetVersionExA(&version) && version.major >= 5;
  PutWord(bytes_ + 2, kJournalControl | (mergesInherited ? kProtectedDacl : 0u));
  PutWord(bytes_ + 16, 20);
  uint8_t* acl = bytes_ + 20;
  uint8_t* end = PutFullAccess(PutFullAccess(PutFullAccess(acl + 8, kAdministrators), kSystem),
                               user);
  acl[0] = 2;
  PutWord(acl + 2, static_cast<uint32_t>(end - acl) | 3u << 16);
  return kReady;
}

bool TrustedFile(const char* path, bool rightsToo) {
  SecurityCalls calls;
  if (!calls.Present()) return true;
  uint8_t sd[1024];
  const long error = Os().CallGetFileSecurity(
      calls.FileSecurity(), path,
      platform::kOwnerSecurityInformation |
          (rightsToo ? uint32_t{platform::kDaclSecurityInformation} : 0u),
      sd, sizeof sd);
  if (error == platform::kErrorCallNotImplemented) return true;
  if (error != platform::kErrorSuccess) return false;
  uint8_t user[kMaxSid];
  const bool knowUser = calls.ProcessUser(user) == platform::kErrorSuccess;
  // Offsets the system wrote: within the buffer, every SID whole in it.
  auto sidAt = [&](uint32_t at) -> const uint8_t* {
    return at != 0 && at + 8 <= sizeof sd && at + SidLength(sd + at) <= sizeof sd ? sd + at
                                                                                   : nullptr;
  };
  auto trustee = [&](const uint8_t* sid) {
    return SameSid(sid, kAdministrators) || SameSid(sid, kSystem) ||
           (knowUser && SameSid(sid, user));
  };
  const uint8_t* owner = sidAt(Word(sd + 4));
  if (owner == nullptr) return false;
  if (SameSid(owner, kEveryone)) return true;  // a volume that keeps no owners
  if (!trustee(owner)) return false;
  if (!rightsToo) return true;
  // No DACL lets everyone do everything.
  const uint32_t daclAt = Word(sd + 16);
  if (!(sd[2] & 0x04) || daclAt == 0 || daclAt + 8 > sizeof sd) return false;
  const uint8_t* acl = sd + daclAt;
  const uint8_t* end = acl + Half(acl + 2);
  if (end > sd + sizeof sd) return false;
  const uint8_t* ace = acl + 8;
  for (uint32_t i = Half(acl + 4); i != 0; --i) {
    if (ace + 8 > end) return false;
    const uint32_t size = Half(ace + 2);
    if (size < 8 || ace + size > end) return false;
    const uint32_t mask = Word(ace + 4);
    // Denials take nothing away from the trustees' hold; an entry that
    // only passes on to what is created inside does not apply to a file.
    if (ace[0] != kAccessDenied && !(ace[1] & kInheritOnly) && (mask & kChangeRights) != 0) {
      const uint8_t* sid = ace + 8;
      if (ace[0] != kAccessAllowed || size < 16 || 8 + SidLength(sid) > size || !trustee(sid)) {
        return false;
      }
    }
    ace += size;
  }
  return true;
}
