#include "tools/sfxpack/signing/authenticode_der.h"

#include "lwc/little_endian.h"

namespace sfxpack {

namespace {

constexpr uint32_t kWinCertificateHeader = 8;  // length, revision, type
constexpr uint32_t kRevision2 = 0x0200;
constexpr uint32_t kTypePkcsSignedData = 0x0002;
// In the PE header: the new header's offset, and in the PE32 optional
// header (after "PE\0\0" and the 20-byte file header) the checksum and the
// security directory entry.
constexpr uint32_t kNewHeaderOffsetAt = 0x3C;
constexpr uint32_t kChecksumAt = 24 + 64;
constexpr uint32_t kSecurityDirectoryAt = 24 + 96 + 8 * 4;

constexpr uint8_t kTagOctetString = 0x04;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagExplicit0 = 0xA0;

uint32_t LoadLe16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// A DER element: its tag and where its contents lie. Definite lengths of up
// to four bytes only, as DER has them.
struct Element {
  uint8_t tag = 0;
  const uint8_t* body = nullptr;
  size_t length = 0;
  const uint8_t* end() const { return body + length; }
};

bool ReadElement(const uint8_t* p, const uint8_t* end, Element* e) {
  if (end - p < 2) return false;
  e->tag = p[0];
  size_t length = p[1];
  p += 2;
  if (length & 0x80) {
    const size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || static_cast<size_t>(end - p) < bytes) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = length << 8 | *p++;
  }
  if (length > static_cast<size_t>(end - p)) return false;
  e->body = p;
  e->length = length;
  return true;
}

// The dotted text of an OBJECT IDENTIFIER's contents.
bool OidText(const Element& e, std::string* text) {
  if (e.tag != kTagOid || e.length == 0) return false;
  text->clear();
  uint64_t value = 0;
  bool first = true;
  for (size_t i = 0; i < e.length; ++i) {
    if (value > (uint64_t{1} << 56)) return false;
    value = value << 7 | (e.body[i] & 0x7F);
    if (e.body[i] & 0x80) continue;
    if (first) {
      const uint64_t top = value < 40 ? 0 : value < 80 ? 1 : 2;
      *text = std::to_string(top) + "." + std::to_string(value - 40 * top);
      first = false;
    } else {
      *text += "." + std::to_string(value);
    }
    value = 0;
  }
  return (e.body[e.length - 1] & 0x80) == 0;
}

}  // namespace

bool ReadFileAt(std::istream& in, uint64_t at, void* out, size_t size) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
}

bool ReadSignatureBytes(std::istream& in, const package::CertificateTable& table,
                        std::vector<uint8_t>* der, std::string* problem) {
  uint8_t header[kWinCertificateHeader];
  if (table.size < kWinCertificateHeader || !ReadFileAt(in, table.offset, header, sizeof header)) {
    *problem = "the certificate table is too short to hold a certificate";
    return false;
  }
  const uint32_t length = package::LoadLe32(header);
  if (length < kWinCertificateHeader || length > table.size ||
      LoadLe16(header + 4) != kRevision2 || LoadLe16(header + 6) != kTypePkcsSignedData) {
    *problem = "the certificate table's first entry is not a PKCS#7 signature";
    return false;
  }
  der->resize(length - kWinCertificateHeader);
  if (!ReadFileAt(in, uint64_t{table.offset} + kWinCertificateHeader, der->data(), der->size())) {
    *problem = "the certificate table could not be read";
    return false;
  }
  return true;
}

bool DigestedRanges(std::istream& in, const package::CertificateTable& table,
                    std::vector<std::pair<uint64_t, uint64_t>>* ranges) {
  uint8_t word[4];
  if (!ReadFileAt(in, kNewHeaderOffsetAt, word, 4)) return false;
  const uint64_t peAt = package::LoadLe32(word);
  const uint64_t checksumAt = peAt + kChecksumAt, directoryAt = peAt + kSecurityDirectoryAt;
  if (directoryAt + 8 > table.offset) return false;
  *ranges = {{0, checksumAt}, {checksumAt + 4, directoryAt}, {directoryAt + 8, table.offset}};
  return true;
}

bool ReadIndirectDigest(const uint8_t* content, size_t size, std::string* digestOid,
                        std::vector<uint8_t>* digest, std::string* problem) {
  const uint8_t* end = content + size;
  Element e;
  if (!ReadElement(content, end, &e)) {
    *problem = "the indirect data is damaged";
    return false;
  }
  // The content as a message decoder may hand it over: inside an explicit
  // [0] or an OCTET STRING.
  for (int unwrap = 0; unwrap < 2 && (e.tag == kTagExplicit0 || e.tag == kTagOctetString);
       ++unwrap) {
    if (!ReadElement(e.body, e.end(), &e)) {
      *problem = "the indirect data is damaged";
      return false;
    }
  }
  Element attribute, info, algorithm, oid, value;
  if (e.tag != kTagSequence || !ReadElement(e.body, e.end(), &attribute) ||
      attribute.tag != kTagSequence || !ReadElement(attribute.end(), e.end(), &info) ||
      info.tag != kTagSequence) {
    *problem = "the indirect data holds no digest";
    return false;
  }
  if (!ReadElement(info.body, info.end(), &algorithm) || algorithm.tag != kTagSequence ||
      !ReadElement(algorithm.body, algorithm.end(), &oid) || !OidText(oid, digestOid) ||
      !ReadElement(algorithm.end(), info.end(), &value) || value.tag != kTagOctetString) {
    *problem = "the indirect data's digest is damaged";
    return false;
  }
  digest->assign(value.body, value.end());
  return true;
}

std::string DigestNameOfOid(const std::string& oid) {
  if (oid == "1.3.14.3.2.26") return "SHA-1";
  if (oid == "2.16.840.1.101.3.4.2.1") return "SHA-256";
  if (oid == "2.16.840.1.101.3.4.2.2") return "SHA-384";
  if (oid == "2.16.840.1.101.3.4.2.3") return "SHA-512";
  if (oid == "1.2.840.113549.2.5") return "MD5";
  return "";
}

}  // namespace sfxpack
