// The signature check with OpenSSL: the certificate table's first entry is
// a PKCS#7 SignedData whose content (SpcIndirectDataContent) carries the
// file's digest as a DigestInfo; signatures nested in it sit in its first
// signer's unauthenticated attributes.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "tools/sfxpack/signing/authenticode.h"
#include "tools/sfxpack/signing/authenticode_der.h"

namespace sfxpack {

namespace {

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct SigFree {
  void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;

std::string ObjectText(const ASN1_OBJECT* object) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, object, 1);
  return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text) : std::string();
}

std::string DigestName(const EVP_MD* md) {
  switch (EVP_MD_type(md)) {
    case NID_sha1: return "SHA-1";
    case NID_sha256: return "SHA-256";
    case NID_sha384: return "SHA-384";
    case NID_sha512: return "SHA-512";
    case NID_md5: return "MD5";
  }
  const char* name = OBJ_nid2sn(EVP_MD_type(md));
  return name ? name : "unknown digest";
}

// The Authenticode digest of the file with `md`: every byte before the
// certificate table but the checksum field and the security directory
// entry.
bool FileDigest(std::istream& in, const package::CertificateTable& table, const EVP_MD* md,
                std::vector<uint8_t>* digest) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  if (!DigestedRanges(in, table, &ranges)) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  std::vector<char> buffer(1 << 20);
  for (const auto& [from, to] : ranges) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    for (uint64_t at = from; at < to;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
      if (!in.read(buffer.data(), static_cast<std::streamsize>(n))) return false;
      if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return false;
      at += n;
    }
  }
  unsigned int size = 0;
  digest->resize(EVP_MAX_MD_SIZE);
  if (EVP_DigestFinal_ex(ctx.get(), digest->data(), &size) != 1) return false;
  digest->resize(size);
  return true;
}

// The digest algorithm and value a SignedData's SpcIndirectDataContent
// holds: SEQUENCE { SpcAttributeTypeAndOptionalValue, DigestInfo }.
bool SignedDigest(PKCS7* p7, const EVP_MD** md, std::vector<uint8_t>* digest,
                  std::string* problem) {
  if (!PKCS7_type_is_signed(p7) || !p7->d.sign || !p7->d.sign->contents) {
    *problem = "the signature is not a PKCS#7 SignedData";
    return false;
  }
  PKCS7* content = p7->d.sign->contents;
  if (ObjectText(content->type) != kIndirectDataOid || !content->d.other ||
      content->d.other->type != V_ASN1_SEQUENCE) {
    *problem = "the signed content is not Authenticode's indirect data";
    return false;
  }
  const ASN1_STRING* sequence = content->d.other->value.sequence;
  const unsigned char* p = ASN1_STRING_get0_data(sequence);
  const long total = ASN1_STRING_length(sequence);
  long length = 0;
  int tag = 0, cls = 0;
  const unsigned char* start = p;
  if (ASN1_get_object(&p, &length, &tag, &cls, total) & 0x80 || tag != V_ASN1_SEQUENCE) {
    *problem = "the indirect data is damaged";
    return false;
  }
  const unsigned char* end = p + length;
  if (end > start + total || ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80 ||
      p + length > end) {
    *problem = "the indirect data is damaged";
    return false;
  }
  p += length;  // past SpcAttributeTypeAndOptionalValue
  std::unique_ptr<X509_SIG, SigFree> info(d2i_X509_SIG(nullptr, &p, end - p));
  if (!info) {
    *problem = "the indirect data holds no digest";
    return false;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_get0(info.get(), &algorithm, &value);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  *md = EVP_get_digestbyobj(object);
  if (!*md) {
    *problem = "the digest algorithm " + ObjectText(object) + " is unknown";
    return false;
  }
  const unsigned char* bytes = ASN1_STRING_get0_data(value);
  digest->assign(bytes, bytes + ASN1_STRING_length(value));
  return true;
}

SignatureCheck CheckOne(std::istream& in, const package::CertificateTable& table, PKCS7* p7) {
  SignatureCheck check;
  const EVP_MD* md = nullptr;
  std::vector<uint8_t> signedDigest, fileDigest;
  if (!SignedDigest(p7, &md, &signedDigest, &check.problem)) return check;
  check.digestName = DigestName(md);
  if (!FileDigest(in, table, md, &fileDigest)) {
    check.problem = "the file could not be read for its digest";
    return check;
  }
  check.matches = signedDigest == fileDigest;
  if (!check.matches)
    check.problem = "the signature's " + check.digestName +
                    " digest does not match the file's bytes (changed after signing)";
  return check;
}

// The signatures nested in the first signer's unauthenticated attributes.
std::vector<Pkcs7Ptr> NestedSignatures(PKCS7* p7) {
  std::vector<Pkcs7Ptr> nested;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) < 1) return nested;
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, 0);
  STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
  for (int i = 0; attributes && i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
    X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
    if (ObjectText(X509_ATTRIBUTE_get0_object(attribute)) != kNestedSignatureOid) continue;
    for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v) {
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
      if (!value || value->type != V_ASN1_SEQUENCE) continue;
      const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
      nested.emplace_back(d2i_PKCS7(nullptr, &p, ASN1_STRING_length(value->value.sequence)));
    }
  }
  return nested;
}

}  // namespace

SignatureReport CheckSignature(std::istream& in, const package::CertificateTable& table) {
  SignatureReport report;
  report.checked = true;
  std::vector<uint8_t> der;
  if (!ReadSignatureBytes(in, table, &der, &report.problem)) return report;
  const unsigned char* p = der.data();
  Pkcs7Ptr first(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!first) {
    report.problem = "the signature is not a readable PKCS#7 structure";
    return report;
  }
  report.signatures.push_back(CheckOne(in, table, first.get()));
  for (const Pkcs7Ptr& nested : NestedSignatures(first.get())) {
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
