// The signature check with the system's own cryptography (the Windows
// build): crypt32's message functions decode the PKCS#7 SignedData and its
// nested signatures, CryptoAPI's hash objects make the file's digest.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>

#include "tools/sfxpack/signing/authenticode.h"
#include "tools/sfxpack/signing/authenticode_der.h"

namespace sfxpack {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// The SHA-2 hashes and the provider that has them (Windows XP SP3 and
// later), which the headers show only to builds for newer systems than the
// installer's; the numbers are the documented ones.
constexpr DWORD kProvRsaAes = 24;
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;
constexpr ALG_ID kSha384 = ALG_CLASS_HASH | ALG_TYPE_ANY | 13;
constexpr ALG_ID kSha512 = ALG_CLASS_HASH | ALG_TYPE_ANY | 14;

struct MessageClose {
  void operator()(void* message) const { CryptMsgClose(message); }
};
using Message = std::unique_ptr<void, MessageClose>;

// A message parameter's bytes; empty when the message has none.
std::vector<uint8_t> Parameter(HCRYPTMSG message, DWORD type, DWORD index) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, type, index, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!CryptMsgGetParam(message, type, index, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

Message Decode(const uint8_t* der, size_t size) {
  Message message(CryptMsgOpenToDecode(kEncoding, 0, 0, 0, nullptr, nullptr));
  if (!message || size > MAXDWORD ||
      !CryptMsgUpdate(message.get(), der, static_cast<DWORD>(size), TRUE))
    return nullptr;
  return message;
}

ALG_ID AlgorithmOf(const std::string& name) {
  if (name == "SHA-1") return CALG_SHA1;
  if (name == "SHA-256") return kSha256;
  if (name == "SHA-384") return kSha384;
  if (name == "SHA-512") return kSha512;
  if (name == "MD5") return CALG_MD5;
  return 0;
}

// A provider for the hash: the AES provider has the SHA-2 family (XP SP3
// and later); the base provider has SHA-1 and MD5 everywhere.
class Provider {
 public:
  Provider() {
    if (!CryptAcquireContextW(&handle_, nullptr, nullptr, kProvRsaAes, CRYPT_VERIFYCONTEXT) &&
        !CryptAcquireContextW(&handle_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
      handle_ = 0;
  }
  ~Provider() {
    if (handle_) CryptReleaseContext(handle_, 0);
  }
  HCRYPTPROV get() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

// The Authenticode digest of the file with `algorithm`; false with `problem`.
bool FileDigest(std::istream& in, const package::CertificateTable& table, ALG_ID algorithm,
                std::vector<uint8_t>* digest, std::string* problem) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (!DigestedRanges(in, table, &ranges)) {
    *problem = "the file could not be read for its digest";
    return false;
  }
  Provider provider;
  HCRYPTHASH hash = 0;
  if (!provider.get() || !CryptCreateHash(provider.get(), algorithm, 0, 0, &hash)) {
    *problem = "the system offers no hash for this digest (CryptoAPI)";
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (const auto& [from, to] : ranges) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    for (uint64_t at = from; ok && at < to;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
      ok = static_cast<bool>(in.read(buffer.data(), static_cast<std::streamsize>(n))) &&
           CryptHashData(hash, reinterpret_cast<const BYTE*>(buffer.data()), static_cast<DWORD>(n), 0);
      at += n;
    }
  }
  DWORD size = 0, sizeBytes = sizeof size;
  if (ok) ok = CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeBytes, 0);
  if (ok) {
    digest->resize(size);
    ok = CryptGetHashParam(hash, HP_HASHVAL, digest->data(), &size, 0);
  }
  CryptDestroyHash(hash);
  if (!ok) *problem = "the file could not be read for its digest";
  return ok;
}

SignatureCheck CheckOne(std::istream& in, const package::CertificateTable& table,
                        HCRYPTMSG message) {
  SignatureCheck check;
  const std::vector<uint8_t> type = Parameter(message, CMSG_INNER_CONTENT_TYPE_PARAM, 0);
  if (type.empty()) {
    check.problem = "the signature is not a PKCS#7 SignedData";
    return check;
  }
  if (std::string(reinterpret_cast<const char*>(type.data()),
                  strnlen(reinterpret_cast<const char*>(type.data()), type.size())) !=
      kIndirectDataOid) {
    check.problem = "the signed content is not Authenticode's indirect data";
    return check;
  }
  const std::vector<uint8_t> content = Parameter(message, CMSG_CONTENT_PARAM, 0);
  std::string oid;
  std::vector<uint8_t> signedDigest, fileDigest;
  if (!ReadIndirectDigest(content.data(), content.size(), &oid, &signedDigest, &check.problem))
    return check;
  const std::string name = DigestNameOfOid(oid);
  if (name.empty()) {
    check.problem = "the digest algorithm " + oid + " is unknown";
    return check;
  }
  check.digestName = name;
  if (!FileDigest(in, table, AlgorithmOf(name), &fileDigest, &check.problem)) return check;
  check.matches = signedDigest == fileDigest;
  if (!check.matches)
    check.problem = "the signature's " + check.digestName +
                    " digest does not match the file's bytes (changed after signing)";
  return check;
}

// The DER bytes of the signatures nested in the first signer's
// unauthenticated attributes.
std::vector<std::vector<uint8_t>> NestedSignatures(HCRYPTMSG message) {
  std::vector<std::vector<uint8_t>> nested;
  const std::vector<uint8_t> bytes = Parameter(message, CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0);
  if (bytes.size() < sizeof(CRYPT_ATTRIBUTES)) return nested;
  const auto* attributes = reinterpret_cast<const CRYPT_ATTRIBUTES*>(bytes.data());
  for (DWORD i = 0; i < attributes->cAttr; ++i) {
    const CRYPT_ATTRIBUTE& a = attributes->rgAttr[i];
    if (!a.pszObjId || std::string(a.pszObjId) != kNestedSignatureOid) continue;
    for (DWORD v = 0; v < a.cValue; ++v)
      nested.emplace_back(a.rgValue[v].pbData, a.rgValue[v].pbData + a.rgValue[v].cbData);
  }
  return nested;
}

}  // namespace

SignatureReport CheckSignature(std::istream& in, const package::CertificateTable& table) {
  SignatureReport report;
  report.checked = true;
  std::vector<uint8_t> der;
  if (!ReadSignatureBytes(in, table, &der, &report.problem)) return report;
  const Message first = Decode(der.data(), der.size());
  if (!first) {
    report.problem = "the signature is not a readable PKCS#7 structure";
    return report;
  }
  report.signatures.push_back(CheckOne(in, table, first.get()));
  for (const std::vector<uint8_t>& bytes : NestedSignatures(first.get())) {
    const Message nested = Decode(bytes.data(), bytes.size());
    if (!nested) {
      SignatureCheck damaged;
      damaged.problem = "a nested signature is not a readable PKCS#7 structure";
      report.signatures.push_back(damaged);
      continue;
    }
    report.signatures.push_back(CheckOne(in, table, nested.get()));
  }
  return report;
}

}  // namespace sfxpack
