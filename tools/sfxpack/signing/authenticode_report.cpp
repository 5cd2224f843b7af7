#include "tools/sfxpack/signing/authenticode.h"

namespace sfxpack {

namespace {

std::string Describe(const SignatureCheck& check) {
  if (check.digestName.empty()) return "not readable: " + check.problem;
  if (check.matches) return check.digestName + ", the digest matches the file";
  if (!check.problem.empty() && check.problem.find("does not match") == std::string::npos)
    return check.digestName + ", " + check.problem;
  return check.digestName + ", the digest does NOT match the file (changed after signing)";
}

}  // namespace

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
