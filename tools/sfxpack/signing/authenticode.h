// What list and verify say about an installer's Authenticode signature:
// whether it is signed, and whether the digest the signature carries is
// still the digest of the file's bytes. The digest is computed as
// Authenticode defines it for a PE file: over every byte before the
// certificate table except the header's checksum field and the security
// directory entry, with the algorithm the signature names (SHA-1,
// SHA-256, ...). Whether the signer's certificate is trusted is the
// signing tool's and the system's business, not checked here.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "package/certificate_table.h"

namespace sfxpack {

// One signature: the first in the table, or one nested in it (a second
// signature added with osslsigncode -nest or signtool /as).
struct SignatureCheck {
  std::string digestName;  // "SHA-256"; empty when it could not be read
  bool matches = false;    // the digest is the file's
  std::string problem;     // why it could not be read, or what does not match
};

struct SignatureReport {
  bool checked = false;  // false: this build cannot read signatures (`problem` says so)
  std::string problem;
  std::vector<SignatureCheck> signatures;  // the first, then the nested ones
};

// Reads the signature in `table` of the file `in` (a PE32 program whose
// certificate table FindCertificateTable found).
SignatureReport CheckSignature(std::istream& in, const package::CertificateTable& table);

// One line about the signatures: "SHA-256, the digest matches the file",
// with the nested ones after it.
std::string DescribeSignatures(const SignatureReport& report);

// The signatures' digests in the order the systems read them: "1. SHA-1
// (read by every Windows), 2. SHA-256 (nested, read from Windows 8 on)".
std::string DescribeSignatureOrder(const SignatureReport& report);

// Empty, or why the first signature does not serve every target: Windows
// XP, Vista and 7 read only the first signature, and without their SHA-2
// updates cannot check a SHA-2 one.
std::string FirstSignatureProblem(const SignatureReport& report);

}  // namespace sfxpack
