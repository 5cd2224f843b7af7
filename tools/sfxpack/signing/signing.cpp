/*
 * Runs an outside signing command on a finished installer and accepts the result only if the
 * package inside came through unchanged. The command is checked for a program and for {in}, its
 * placeholders are replaced by paths, and then it is run and the two files are compared.
 * SignInstaller runs the words as given, so the substitution has to come first. The helpers hand
 * their reasons up in `problem`, and SignInstaller prints them.
 */
#include "tools/sfxpack/signing/signing.h"

#include <algorithm>
#include <fstream>

#include "package/writer/package_image.h"
#include "tools/sfxpack/report/error_line.h"
#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/system/run_command.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

constexpr const char* kIn = "{in}";
constexpr const char* kOut = "{out}";

bool AnyWordHolds(const std::vector<std::string>& words, const char* placeholder) {
  for (const std::string& w : words)
    if (w.find(placeholder) != std::string::npos) return true;
  return false;
}

std::string Replaced(std::string word, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again and the loop ends. `from` must not be empty.
  for (size_t at = word.find(from); at != std::string::npos; at = word.find(from, at + to.size()))
    word.replace(at, from.size(), to);
  return word;
}

// The package of `path`, for the comparison; false with a message.
bool ReadImage(const fs::path& path, std::ifstream& in, package::PackageImage* image,
               std::string* problem) {
  in.open(path, std::ios::binary);
  if (!in) {
    *problem = "cannot open '" + path.u8string() + "': " + CannotOpenReason(path);
    return false;
  }
  const package::ImageStatus status = package::ReadPackageImage(in, image);
  if (status != package::ImageStatus::Ok) {
    *problem = "'" + path.u8string() + "' holds no valid package: " +
               package::DescribeImageStatus(status);
    return false;
  }
  return true;
}

// Byte for byte the same package in both files.
bool SamePackage(const fs::path& unsignedFile, const fs::path& signedFile, std::string* problem) {
  std::ifstream a, b;
  package::PackageImage before, after;
  if (!ReadImage(unsignedFile, a, &before, problem)) return false;
  if (!ReadImage(signedFile, b, &after, problem)) return false;
  if (!after.certificates.Present()) {
    *problem = "the signing command's output carries no signature (its security directory "
               "names no certificate table)";
    return false;
  }
  const uint64_t length = before.packageEnd - before.packageOffset;
  // Start and length must both agree: a package at 1000 to 5000 must be at 1000 to 5000 again. The
  // loop below relies on this when it uses one length for both files.
  if (after.packageOffset != before.packageOffset ||
      after.packageEnd - after.packageOffset != length) {
    *problem = "the signed file's package does not lie where the unsigned file's does";
    return false;
  }
  // Reading the image may have left a stream at its end with failbit set, and seekg does nothing
  // on such a stream.
  a.clear();
  b.clear();
  a.seekg(static_cast<std::streamoff>(before.packageOffset));
  b.seekg(static_cast<std::streamoff>(after.packageOffset));
  std::vector<char> x(1 << 20), y(1 << 20);
  for (uint64_t done = 0; done < length;) {
    // Compared in pieces of 1 MiB, so memory does not grow with the package: 2.5 MiB takes reads
    // of 1, 1 and 0.5 MiB. The last piece is cut short so that bytes behind the package stay out
    // of the comparison.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(x.size(), length - done));
    if (!a.read(x.data(), static_cast<std::streamsize>(n)) ||
        !b.read(y.data(), static_cast<std::streamsize>(n))) {
      *problem = "the signed file could not be read back";
      return false;
    }
    if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin())) {
      *problem = "the signing command changed the package's bytes";
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

bool CheckSigningCommand(const std::vector<std::string>& words, std::string* problem) {
  if (words.empty() || words[0].empty()) {
    *problem = "names no program";
    return false;
  }
  if (!AnyWordHolds(words, kIn)) {
    *problem = "must name the file to sign as {in} (and the signed file as {out}, unless the "
               "tool signs {in} in place)";
    return false;
  }
  return true;
}

bool SignsInPlace(const std::vector<std::string>& words) { return !AnyWordHolds(words, kOut); }

std::vector<std::string> SubstituteFiles(const std::vector<std::string>& words,
                                         const std::string& in, const std::string& out) {
  std::vector<std::string> result;
  for (const std::string& w : words) result.push_back(Replaced(Replaced(w, kIn, in), kOut, out));
  return result;
}

bool SignInstaller(const std::vector<std::string>& command, const fs::path& unsignedFile,
                   const fs::path& signedFile, std::ostream& err) {
  const CommandResult run = RunCommand(command);
  // The exit status counts only for a program that started and ended normally.
  if (!run.started || !run.exitedNormally || run.exitStatus != 0) {
    ErrorLine(err) << "signing command '" << command[0] << "' failed (" << DescribeEnd(run)
                   << "); nothing written";
    // The tool's own line ends are cut off, so that the message ends in exactly one newline
    // whether or not the tool printed any.
    std::string output = run.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (!output.empty()) err << "; it said:\n" << output;
    err << "\n";
    return false;
  }
  std::string problem;
  // A command that reports success may still have damaged the file. The two paths must name
  // different files, or the file would be compared with itself.
  if (!SamePackage(unsignedFile, signedFile, &problem)) {
    ErrorLine(err) << "signing command '" << command[0] << "': " << problem << "; nothing written\n";
    return false;
  }
  return true;
}

}  // namespace sfxpack
