// Signing as part of sfxpack build: the packager's signing tool runs on the
// finished unsigned installer ({in}) and writes the signed one ({out}),
// both temporary files beside the output; a tool that signs in place (a
// command without {out}, as signtool is) gets a copy of the unsigned file
// as {in}. Only a signed file that still holds the same package is renamed
// into place.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace sfxpack {

// True when `words` can be a signing command: a program, and the
// placeholder {in} in some word ({out} too, unless the tool signs in
// place). Else false with `problem`.
bool CheckSigningCommand(const std::vector<std::string>& words, std::string* problem);

// True when no word of the command holds {out}: the tool signs {in} itself.
bool SignsInPlace(const std::vector<std::string>& words);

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
