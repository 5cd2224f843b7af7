// Signing as part of sfxpack build: the packager's signing tool runs on the
// finished unsigned installer ({in}) and writes the signed one ({out}),
// both temporary files beside the output; only a signed file that still
// holds the same package is renamed into place.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace sfxpack {

// True when `words` can be a signing command: a program, and the
// placeholders {in} and {out} each in some word. Else false with `problem`.
bool CheckSigningCommand(const std::vector<std::string>& words, std::string* problem);

// `words` with every {in} and {out} replaced by the two paths (UTF-8).
std::vector<std::string> SubstituteFiles(const std::vector<std::string>& words,
                                         const std::string& in, const std::string& out);

// Runs `command` (placeholders in place) and checks its output: the
// command succeeded, `signedFile` carries a certificate table that ends the
// file, and its package (offset, head, blocks, record, trailer) is byte for
// byte the package of `unsignedFile`. False with the errors written to `err`.
bool SignInstaller(const std::vector<std::string>& command, const std::filesystem::path& unsignedFile,
                   const std::filesystem::path& signedFile, std::ostream& err);

}  // namespace sfxpack
