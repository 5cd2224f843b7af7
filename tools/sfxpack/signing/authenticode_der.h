// The parts of an Authenticode signature that both signature readers share:
// the certificate table's first entry (a WIN_CERTIFICATE holding a PKCS#7
// SignedData), the byte ranges of the file that the digest covers, and the
// digest inside the signed content (SpcIndirectDataContent), read from its
// DER bytes. The PKCS#7 structure itself is decoded by the system's or a
// library's own message functions.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "package/certificate_table.h"

namespace sfxpack {

// The object identifiers of the signed content and of a nested signature
// (an unauthenticated attribute of the first signer).
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";

// The DER bytes of the table's first entry, a revision 2 PKCS#7 SignedData.
// False with `problem`.
bool ReadSignatureBytes(std::istream& in, const package::CertificateTable& table,
                        std::vector<uint8_t>* der, std::string* problem);

// The ranges [from, to) of the file that the Authenticode digest covers:
// every byte before the certificate table but the header's checksum field
// and the security directory entry. False when the header cannot be read
// or lies past the table.
bool DigestedRanges(std::istream& in, const package::CertificateTable& table,
                    std::vector<std::pair<uint64_t, uint64_t>>* ranges);

// Reads `size` bytes at `at`.
bool ReadFileAt(std::istream& in, uint64_t at, void* out, size_t size);

// The digest algorithm's object identifier ("2.16.840.1.101.3.4.2.1") and
// the digest value of a signed content: SpcIndirectDataContent, SEQUENCE {
// SpcAttributeTypeAndOptionalValue, DigestInfo }, given bare or wrapped in
// an OCTET STRING or an explicit [0] as message decoders hand it over.
// False with `problem`.
bool ReadIndirectDigest(const uint8_t* content, size_t size, std::string* digestOid,
                        std::vector<uint8_t>* digest, std::string* problem);

// "SHA-1", "SHA-256", "SHA-384", "SHA-512", "MD5"; empty for another.
std::string DigestNameOfOid(const std::string& oid);

}  // namespace sfxpack
