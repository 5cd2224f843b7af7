// The signature check where the tools are built without OpenSSL (the
// Windows build): the signature is reported as present, its digest as not
// checked.
#include "tools/sfxpack/signing/authenticode.h"

namespace sfxpack {

SignatureReport CheckSignature(std::istream&, const package::CertificateTable&) {
  SignatureReport report;
  report.problem = "the digest is not checked: this build of sfxpack has no OpenSSL";
  return report;
}

}  // namespace sfxpack
