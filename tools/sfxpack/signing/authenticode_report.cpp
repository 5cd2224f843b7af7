/*
 * Turns the result of a signature check into readable text: the order of the signatures, advice
 * about the first one, and a verdict on each. The functions only read the report and build
 * strings. Index 0 is the first signature, and the later indexes are treated as nested in it.
 */
#include "tools/sfxpack/signing/authenticode.h"

namespace sfxpack {

namespace {

std::string Describe(const SignatureCheck& check) {
  if (check.digestName.empty()) return "not readable: " + check.problem;
  if (check.matches) return check.digestName + ", the digest matches the file";
  // A mismatch is recognised by the words "does not match" in the problem, so rewording that
  // message where it is set changes the branch taken here. An empty problem also falls through to
  // the mismatch text.
  if (!check.problem.empty() && check.problem.find("does not match") == std::string::npos)
    return check.digestName + ", " + check.problem;
  return check.digestName + ", the digest does NOT match the file (changed after signing)";
}

std::string DigestOrUnreadable(const SignatureCheck& check) {
  return check.digestName.empty() ? "unreadable" : check.digestName;
}

}  // namespace

std::string DescribeSignatureOrder(const SignatureReport& report) {
  std::string text;
  for (size_t i = 0; i < report.signatures.size(); ++i)
    text += (i ? ", " : "") + std::to_string(i + 1) + ". " +
            DigestOrUnreadable(report.signatures[i]) +
            (i == 0 ? " (read by every Windows)" : " (nested, read from Windows 8 on)");
  return text;
}

std::string FirstSignatureProblem(const SignatureReport& report) {
  if (report.signatures.empty()) return "";
  const std::string& first = report.signatures[0].digestName;
  // An unreadable digest leaves nothing to name in the advice, so it draws none. Names other than
  // these two, such as SHA-256, go on to the message.
  if (first.empty() || first == "SHA-1" || first == "MD5") return "";
  return "the first signature is " + first +
         ": Windows XP, Vista and 7 read only the first signature, and without "
         "their SHA-2 updates they cannot check it (unknown publisher); sign with SHA-1 first "
         "and nest " + first + " in it (osslsigncode sign -nest, signtool sign /as)";
}

std::string DescribeSignatures(const SignatureReport& report) {
  if (!report.checked || report.signatures.empty()) return "present; " + report.problem;
  std::string text = Describe(report.signatures[0]);
  const size_t nested = report.signatures.size() - 1;
  if (nested == 0) return text;
  text += "; " + std::to_string(nested) + " nested: ";
  for (size_t i = 1; i < report.signatures.size(); ++i)
    text += (i > 1 ? "; " : "") + Describe(report.signatures[i]);
  return text;
}

}  // namespace sfxpack
