// sfxpack list, verify and extract: read an installer's package.
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>

#include "lwc/decoder/lwc_decoder.h"
#include "package/writer/package_image.h"
#include "tools/sfxpack/report/counted.h"
#include "tools/sfxpack/signing/authenticode.h"
#include "tools/sfxpack/commands/commands.h"
#include "tools/sfxpack/dialog/dialog_text.h"
#include "tools/sfxpack/report/integrity_report.h"
#include "tools/sfxpack/system/file_io.h"
#include "tools/sfxpack/manifest/install_estimate.h"
#include "tools/sfxpack/packing/installer_resources.h"
#include "tools/sfxpack/report/progress.h"
#include "tools/sfxpack/text/relative_path.h"
#include "tools/sfxpack/text/text_cp932.h"

namespace fs = std::filesystem;

namespace sfxpack {

namespace {

// A text for the terminal: quoted, with line breaks and other control
// characters escaped.
std::string QuoteUtf8(const std::string& utf8) {
  // Only the quote and the control bytes are rewritten. A tab becomes \t, while a byte such as
  // 0x1B, which has no short form, becomes \x1B.
  std::string out = "\"";
  for (char c : utf8) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      default:
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character are
        // then negative, would compare below 0x20 and would be escaped one by one. As unsigned
        // values they are 0x80 or more and pass through.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A header text or path (code page 932) for the terminal.
std::string Quote(const std::string& cp932) { return QuoteUtf8(Cp932ToUtf8(cp932)); }

// The installer program's version information and icon, from its resources.
void PrintInstallerResources(std::istream& in, const package::PackageImage& image,
                             std::ostream& out) {
  // The program is taken to be every byte before the package, so packageOffset is both its length
  // and the size of this buffer.
  std::vector<uint8_t> program(image.packageOffset);
  // The stream is shared with the package and signature readers. A read of theirs that hit the end
  // leaves its state bits set, and with failbit set the seek would do nothing, so they are cleared
  // first.
  in.clear();
  in.seekg(0);
  in.read(reinterpret_cast<char*>(program.data()), static_cast<std::streamsize>(program.size()));
  InstallerResources resources;
  std::string error;
  if (!in || !ReadInstallerResources(program, &resources, &error)) {
    // An unreadable program is reported as part of the listing, not as a failure: RunList goes on
    // and its exit code does not change.
    out << "version:          unknown: the program " << error << "\n"
        << "icon:             unknown\n";
    return;
  }
  if (!resources.hasVersion) {
    out << "version:          none\n";
  } else {
    const pe::VersionInfo& v = resources.version;
    const std::string file = v.fileVersion.Text(), product = v.productVersion.Text();
    out << "version:          "
        << (file == product ? file : "file " + file + ", product " + product) << "\n";
    char key[32];
    for (const auto& [name, text] : v.strings) {
      // The name is padded to line the values up. snprintf cuts a longer one to the 31 characters
      // that fit the buffer, so a long name from the file loses its end and its colon but cannot
      // overrun.
      std::snprintf(key, sizeof key, "  %-17s ", (name + ":").c_str());
      out << key << QuoteUtf8(Utf16ToUtf8(text)) << "\n";
    }
  }
  out << "icon:             ";
  if (resources.icon.empty()) out << "none";
  for (size_t i = 0; i < resources.icon.size(); ++i)
    out << (i ? ", " : "") << resources.icon[i].Describe();
  out << "\n";
}

// The result is still code page 932. Callers convert it for display, or split it into components
// first when it is to become a file name.
std::string EntryPath(const package::PackageEntry& e) {
  return package::FieldText(e.relativePath, sizeof e.relativePath);
}

// Takes the index counted from 0 and shows it counted from 1: index 0 is reported as "entry 1"
// followed by its quoted path.
std::string EntryName(const package::PackageImage& image, size_t i) {
  return "entry " + std::to_string(i + 1) + " " + Quote(EntryPath(image.entries[i]));
}

// An installer cut short (a download or copy that stopped early) ends in
// bytes from the middle of a block, which read as a trailer that points
// anywhere: the statuses of a head that does not fit the file get a hint.
std::string CutShortHint(const fs::path& installer, package::ImageStatus status) {
  switch (status) {
    case package::ImageStatus::TooShort:
    case package::ImageStatus::OffsetTooSmall:
    case package::ImageStatus::OffsetBeyondFile:
    case package::ImageStatus::HeaderPastEnd:
    case package::ImageStatus::EntryCountZero:
    case package::ImageStatus::TablePastEnd:
    case package::ImageStatus::HeaderTextUnterminated:
    case package::ImageStatus::EntryPathUnterminated: {
      std::error_code ec;
      // The error_code form does not throw. When the size cannot be had, the hint asks to compare
      // just the "size" instead of naming a number of bytes.
      const uintmax_t size = fs::file_size(installer, ec);
      return "; the file may be cut short (a download or copy that did not finish): compare its " +
             (ec ? std::string("size") : std::to_string(size) + " bytes") +
             " with the size of the original";
    }
    // The remaining statuses get no hint, and the caller appends the empty text unchanged.
    default:
      return "";
  }
}

// Opens the installer and reads its package; reports a refusal on `err`.
bool OpenImage(const fs::path& installer, std::ifstream* in, package::PackageImage* image,
               std::ostream& err) {
  // On success the stream stays open, because the commands go on to read blocks, signatures and
  // resources through it. On failure the message has already been written, so callers only return
  // kExitInvalid.
  in->open(installer, std::ios::binary);
  if (!*in) {
    ErrorLine(err) << "cannot open '" << installer.u8string()
                   << "': " << CannotOpenReason(installer) << "\n";
    return false;
  }
  // The image is also looked at when the status is not Ok: its certificates field decides below
  // which explanation the message gets.
  const package::ImageStatus status = package::ReadPackageImage(*in, image);
  if (status != package::ImageStatus::Ok) {
    ErrorLine(err) << "'" << installer.u8string()
                   << "' holds no valid package: " << package::DescribeImageStatus(status);
    // A signed file's package ends where its certificate table begins.
    if (image->certificates.Present())
      err << " (the file is signed: its package must end at the certificate table, offset "
          << image->certificates.offset << ", less at most 7 bytes of padding)";
    else
      err << CutShortHint(installer, status);
    err << "\n";
    return false;
  }
  return true;
}

// The expansion of a compressed block.
struct Expansion {
  // Owns the expanded bytes. It stays null for a stored entry, whose bytes are used straight from
  // the block.
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
};

// Expands a compressed block; false with `error` when it does not decode.
// The buffer is not cleared first: a damaged block that claims gigabytes
// then costs address space only until its stream fails.
bool Expand(const std::vector<uint8_t>& block, Expansion* out, std::string* error) {
  // Works in three steps: the header gives the expanded size, a buffer of that size is allocated,
  // and the stream is decoded into it. Each step has its own error text, and the first failure
  // ends the work.
  uint32_t unpacked = 0;
  const uint32_t header = lwc::ReadHeader(block.data(), block.size(), &unpacked);
  if (header != lwc::kOk) {
    *error = header == lwc::kNotLwc
                 ? "the block is not an LWC block (decoder result 3)"
                 : "the LWC block's header is inconsistent (decoder result " +
                       std::to_string(lwc::ResultCode(header)) + ")";
    return false;
  }
  // With nothrow, a size that cannot be allocated gives null and becomes this entry's error
  // instead of an exception that ends the command. A size of 0 still yields a non-null pointer, so
  // an empty expansion passes the test below.
  out->data.reset(new (std::nothrow) uint8_t[unpacked]);
  if (!out->data) {
    *error = "cannot allocate " + std::to_string(unpacked) + " bytes for the expansion";
    return false;
  }
  // Set before decoding, so after a failed decode the size is filled in while the bytes may be
  // incomplete. Callers use the expansion only when Expand returned true.
  out->size = unpacked;
  const uint32_t result = lwc::DecodeInto(block.data(), block.size(), out->data.get(), unpacked);
  if (result != lwc::kOk) {
    *error = "the LWC stream is damaged (decoder result " +
             std::to_string(lwc::ResultCode(result)) + ")";
    return false;
  }
  return true;
}

// Skipped entries count as entries but add no bytes. Sizes 100, 200 and 300 with the last one
// skipped give 3 entries and 300 bytes. The sizes are those of the table; no block is expanded to
// check them.
InstallEstimate EstimateOf(const package::PackageImage& image) {
  InstallEstimate estimate;
  estimate.entries = image.entryCount;
  for (uint32_t i = 0; i < image.entryCount; ++i)
    if (!image.entries[i].IsSkipped()) estimate.bytes += image.entries[i].size;
  return estimate;
}

// The signature's report; nothing is read for an unsigned file.
SignatureReport Signatures(std::istream& in, const package::PackageImage& image) {
  if (!image.certificates.Present()) return {};
  return CheckSignature(in, image.certificates);
}

// The sum is kept in 64 bits because the packed sizes of several entries can together pass 4 GiB.
// Skipped entries are included. The progress lines use it as their total.
uint64_t TotalPacked(const package::PackageImage& image) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < image.entryCount; ++i) total += image.entries[i].packedSize;
  return total;
}

}  // namespace

// Once the package has opened, the result is kExitOk: whatever the estimate or the dialog layout
// finds is only a warning on `err`. No block is expanded here, so a damaged one is still listed;
// RunVerify is the command that decodes them.
int RunList(const fs::path& installer, std::ostream& out, std::ostream& err) {
  std::ifstream in;
  package::PackageImage image;
  if (!OpenImage(installer, &in, &image, err)) return kExitInvalid;
  const package::PackageHeader& h = image.header;
  // The width is passed along because the field arrives as a bare pointer, from which its array
  // size can no longer be taken.
  auto text = [](const char* field, size_t width) {
    return Quote(package::FieldText(field, width));
  };
  out << "package offset:   " << image.packageOffset << "\n"
      << "title:            " << text(h.title, sizeof h.title) << "\n"
      << "description:      " << text(h.description, sizeof h.description) << "\n"
      << "program:          " << text(h.programText, sizeof h.programText) << "\n"
      << "arguments:        " << text(h.argumentText, sizeof h.argumentText) << "\n"
      << "host_product_key: " << text(h.hostProductKey, sizeof h.hostProductKey) << "\n"
      << "maker_key:        " << text(h.makerKey, sizeof h.makerKey) << "\n"
      << "package_id:       " << text(h.packageId, sizeof h.packageId) << "\n"
      << "entries:          " << image.entryCount << "\n"
      << "integrity:        " << IntegritySummary(image) << "\n"
      << "signature:        "
      << (image.certificates.Present() ? DescribeSignatures(Signatures(in, image)) : "none")
      << "\n";
  PrintInstallerResources(in, image, out);
  out << "install time:     " << DescribeEstimate(EstimateOf(image)) << "\n";
  for (const std::string& w : EstimateWarnings(EstimateOf(image)))
    WarningLine(err) << installer.u8string() << ": " << w << "\n";
  // The title and description as the main dialog will show them.
  package::HeaderTexts shown;
  // The layout gets the raw code page 932 text, not the quoted form printed above, since quotes
  // and escapes would change the measured widths.
  shown.title = package::FieldText(h.title, sizeof h.title);
  shown.description = package::FieldText(h.description, sizeof h.description);
  // OpenDialogFont ends in a fallback font and so does not return null. The font is destroyed at
  // the end of this statement, so the layout must not keep a reference to it.
  const DialogTextLayout layout = LayOutDialogText(shown, *OpenDialogFont());
  PrintDialogText(layout, out);
  for (const LayoutMessage& m : CheckDialogText(layout))
    WarningLine(err) << installer.u8string() << ": " << (m.aboutTitle ? "title: " : "description: ")
                     << m.text << "\n";
  char line[64];
  // The columns add up to 41 characters, and a 32-bit size has at most 10 digits, so the rows
  // below fit the same buffer and line up with this heading.
  std::snprintf(line, sizeof line, "%12s %12s  %-6s  %-4s  ", "size", "packed", "method",
                "skip");
  out << line << "path\n";
  for (uint32_t i = 0; i < image.entryCount; ++i) {
    const package::PackageEntry& e = image.entries[i];
    std::snprintf(line, sizeof line, "%12u %12u  %-6s  %-4s  ", e.size, e.packedSize,
                  e.IsStored() ? "stored" : "lwc", e.IsSkipped() ? "yes" : "no");
    out << line << Cp932ToUtf8(EntryPath(e)) << "\n";
  }
  return kExitOk;
}

// Gathers problems instead of stopping at the first: head, integrity record, each entry, the gap
// after the blocks, then the signature. Whatever goes through `problem` is counted and makes the
// exit code kExitInvalid; warnings are not counted.
int RunVerify(const fs::path& installer, const Console& console, std::ostream& out,
              std::ostream& err, bool strict) {
  std::ifstream in;
  package::PackageImage image;
  if (!OpenImage(installer, &in, &image, err)) return kExitInvalid;
  size_t problems = 0;
  auto problem = [&](const std::string& where, const std::string& text) {
    ErrorLine(err) << where << ": " << text << "\n";
    ++problems;
  };

  // The package reader has refused every header text that fills its field
  // without a terminator. The blocks are compared with their CRCs only under a head that matches:
  // a damaged table would pair blocks and CRCs wrongly.
  const std::string headProblem = HeadProblem(image);
  if (!headProblem.empty()) problem("head", headProblem);
  const bool checkBlocks = image.hasRecord && headProblem.empty();
  // A record that is declared but absent is a problem even without `strict`. A package that does
  // not declare one is a problem only under `strict` and otherwise gets a warning.
  if (!image.hasRecord && image.recordDeclared) {
    problem("package", kLostRecord);
  } else if (!image.hasRecord) {
    if (strict)
      problem("package", kNoRecordNote);
    else
      WarningLine(err) << kNoRecordNote << "\n";
  }

  ProgressLine progress(err, console.ShowProgress(), "verifying", TotalPacked(image),
                        image.entryCount);
  for (size_t i = 0; i < image.entryCount; ++i) {
    const package::PackageEntry& e = image.entries[i];
    const std::string name = EntryName(image, i);
    // The package reader has refused every path that fills its field
    // without a terminator.
    const std::string path = package::FieldText(e.relativePath, sizeof e.relativePath);
    std::vector<std::string> components;
    std::string error;
    // A bad path does not end the entry's checks: its block is still examined, so one run can
    // report both.
    if (!SplitRelativePath(path, &components, &error)) problem(name, "the relative path " + error);
    if (!image.BlockInFile(i)) {
      problem(name, "the data block runs past the end of the package");
      continue;
    }
    // A stored block is read only when there is a CRC to compare it with. Without a usable record
    // a stored entry has just its path and its bounds checked, while a compressed one is still
    // decoded.
    if (!e.IsStored() || checkBlocks) {
      std::vector<uint8_t> block;
      Expansion data;
      if (!package::ReadBlock(in, image, i, &block)) {
        problem(name, "the data block cannot be read");
        continue;
      }
      const std::string blockProblem = checkBlocks ? BlockProblem(image, i, block) : "";
      // Decoding is tried even after a CRC mismatch, so one damaged block can count as two
      // problems: the mismatch and the stream error.
      if (!blockProblem.empty()) problem(name, blockProblem);
      if (e.IsStored()) {
        // Checked against its CRC above; a stored block has nothing to decode.
      } else if (!Expand(block, &data, &error)) {
        problem(name, error);
      } else if (data.size != e.size) {
        // Only a warning, so `problems` stays as it was. For example, a size field of 1000 with a
        // block that expands to 1200 bytes does not by itself make the verification fail.
        WarningLine(err) << name << ": the size field says " << e.size
            << " bytes, the block expands to " << data.size
            << " (the installer writes the expansion)\n";
      }
    }
    progress.FinishItem(i, e.packedSize);
  }
  // Bytes that belong to no block would otherwise go unmentioned, as the loop above looks only at
  // what the table points to. Blocks ending at 5000 with a DataEnd of 5016 are reported as 16
  // bytes.
  if (image.blocksEnd < image.DataEnd())
    problem("package", std::to_string(image.DataEnd() - image.blocksEnd) +
                           (image.hasRecord ? " bytes lie between the last data block and the "
                                              "integrity record"
                                            : " bytes lie between the last data block and the "
                                              "trailer"));
  // The signature: every digest it carries must still be the file's.
  const SignatureReport signature = Signatures(in, image);
  // A signature whose digest this build cannot check is an error under --strict.
  if (image.certificates.Present() && !signature.checked) {
    if (strict)
      problem("signature", signature.problem);
    else
      WarningLine(err) << signature.problem << "\n";
  }
  // The first signature is called "signature" and the later ones are numbered from 1, so index 2
  // appears as "nested signature 2". Each mismatch counts as its own problem.
  for (size_t i = 0; i < signature.signatures.size(); ++i) {
    const SignatureCheck& check = signature.signatures[i];
    if (!check.matches)
      problem(i == 0 ? "signature" : "nested signature " + std::to_string(i), check.problem);
  }
  // Covers a certificate table that was checked but yielded no signature. The loop above has
  // nothing to visit then, and the file would otherwise pass as signed.
  if (signature.checked && signature.signatures.empty()) problem("signature", signature.problem);
  const std::string firstProblem = FirstSignatureProblem(signature);
  if (!firstProblem.empty()) WarningLine(err) << "signature: " << firstProblem << "\n";
  if (problems) {
    ErrorLine(err) << installer.u8string() << ": " << problems << " problem(s) found\n";
    return kExitInvalid;
  }
  // Reached only with no problems counted, so quiet drops the success report and no error.
  if (console.quiet) return kExitOk;
  out << installer.u8string() << ": ok, " << Counted(image.entryCount, "entry", "entries") << ", "
      << TotalPacked(image) << " bytes of data checked"
      << (image.hasRecord ? " against the integrity record (CRC-32)" : ", no integrity record");
  if (image.certificates.Present()) out << "; signed: " << DescribeSignatures(signature);
  out << "\n";
  if (!signature.signatures.empty())
    out << "signatures in order: " << DescribeSignatureOrder(signature) << "\n";
  return kExitOk;
}

// Runs in two passes. The first turns each path into a target and checks the head, and any refusal
// there ends the command with nothing written. The second writes entry by entry; a failure there
// is counted and the rest go on, so files already written stay in place.
int RunExtract(const fs::path& installer, const fs::path& dir, const Console& console,
               std::ostream& out, std::ostream& err) {
  std::ifstream in;
  package::PackageImage image;
  if (!OpenImage(installer, &in, &image, err)) return kExitInvalid;

  // Every path is checked before anything is written: a package with one
  // path that leads outside DIR writes nothing at all.
  std::vector<fs::path> targets(image.entryCount);
  bool refused = false;
  for (size_t i = 0; i < image.entryCount; ++i) {
    const package::PackageEntry& e = image.entries[i];
    // A skipped entry keeps an empty target and its path is not checked. The writing loop must
    // therefore pass over the same entries before it uses targets[i].
    if (e.IsSkipped()) continue;
    const std::string path = package::FieldText(e.relativePath, sizeof e.relativePath);
    std::vector<std::string> components;
    std::string error;
    if (SplitRelativePath(path, &components, &error)) {
      fs::path target;
      for (const std::string& c : components) {
        std::string utf8;
        // Conversion comes after splitting, one component at a time. The strict form is used
        // because the result becomes a file name; the other conversion in this function only
        // serves display.
        if (!Cp932ToUtf8Strict(c, &utf8)) {
          error = "holds bytes that are not code page 932 text";
          break;
        }
        target /= fs::u8path(utf8);
      }
      if (error.empty()) targets[i] = target;
    }
    // Either step above may have set the error. The loop continues after a refusal, so every
    // refused path is named before the command gives up.
    if (!error.empty()) {
      ErrorLine(err) << EntryName(image, i) << ": the relative path " << error << "\n";
      refused = true;
    }
  }
  // Under a head the record refuses, no entry's path, size or block can be
  // trusted.
  const std::string headProblem = HeadProblem(image);
  if (!headProblem.empty()) {
    ErrorLine(err) << "head: " << headProblem << "\n";
    refused = true;
  }
  if (refused) {
    ErrorLine(err) << "nothing extracted\n";
    return kExitInvalid;
  }
  if (!image.hasRecord && image.recordDeclared)
    WarningLine(err) << kLostRecord << "; only decoding checked\n";
  else if (!image.hasRecord)
    WarningLine(err) << kNoRecordNote << "\n";

  std::error_code ec;
  fs::create_directories(dir, ec);
  // The outcome is judged by whether the folder exists now, not by what create_directories
  // returned, which is false for a folder that was already there.
  if (!fs::is_directory(dir)) {
    ErrorLine(err) << "cannot create '" << dir.u8string() << "'"
                   << (ec ? ": " + ec.message() : std::string()) << "\n";
    return kExitInvalid;
  }
  size_t failures = 0, written = 0;
  ProgressLine progress(err, console.ShowProgress(), "extracting", TotalPacked(image),
                        image.entryCount);
  for (size_t i = 0; i < image.entryCount; ++i) {
    const package::PackageEntry& e = image.entries[i];
    const std::string shown = Cp932ToUtf8(EntryPath(e));
    if (e.IsSkipped()) {
      if (!console.quiet) out << "skipped    " << shown << "\n";
      continue;
    }
    // Reports and counts but cannot leave the loop itself, so each call has to be followed by
    // `continue`.
    auto fail = [&](const std::string& text) {
      ErrorLine(err) << EntryName(image, i) << ": " << text << "\n";
      ++failures;
    };
    std::vector<uint8_t> block;
    Expansion expanded;
    if (!package::ReadBlock(in, image, i, &block)) {
      fail("the data block runs past the end of the package");
      continue;
    }
    // Tested before decoding, unlike in RunVerify, where decoding follows regardless: here a
    // mismatch means the entry is not written.
    const std::string blockProblem = BlockProblem(image, i, block);
    if (!blockProblem.empty()) {
      fail(blockProblem + "; not written");
      continue;
    }
    std::string error;
    if (!e.IsStored() && !Expand(block, &expanded, &error)) {
      fail(error);
      continue;
    }
    // Points into `block` or `expanded`, which both live until the end of this pass. The size is
    // that of the actual bytes, not the table's size field.
    const uint8_t* data = e.IsStored() ? block.data() : expanded.data.get();
    const size_t size = e.IsStored() ? block.size() : expanded.size;

    // No folder on the way, nor the file itself, may be a symbolic link:
    // one could point outside DIR.
    fs::path at = dir;
    bool linked = false;
    // Tests each step of the way: for a/b.txt first DIR/a, then DIR/a/b.txt. DIR itself is not
    // tested and may be a link. symlink_status looks at the link instead of following it, and a
    // step that does not exist yet is no link. This has to come before the folders are created,
    // since that would follow a link.
    for (const fs::path& part : targets[i]) {
      at /= part;
      if (fs::is_symlink(fs::symlink_status(at, ec))) linked = true;
    }
    if (linked) {
      fail("the way to '" + at.u8string() + "' goes through a symbolic link");
      continue;
    }
    // `ec` may still hold a not-found result from the steps above; create_directories clears it
    // when it succeeds, so the test below sees only its own outcome.
    fs::create_directories(at.parent_path(), ec);
    if (ec) {
      fail("cannot create the folder '" + at.parent_path().u8string() + "': " + ec.message());
      continue;
    }
    // Written under a temporary name and renamed when complete: a failure
    // (a full disk) leaves no partial file, and no file that was there.
    const PathKind kind = KindOf(at);
    if (kind == PathKind::Folder || kind == PathKind::Other) {
      fail("'" + at.u8string() + "' exists and is not a regular file");
      continue;
    }
    ReplacingFile file;
    // The calls depend on this order, and || stops at the first that fails, so Commit is reached
    // only after a complete write and `error` tells of the step that failed.
    if (!file.Open(at, &error) || !file.Write(data, size, &error) || !file.Commit(&error)) {
      fail("cannot write '" + at.u8string() + "': " + error);
      continue;
    }
    if (!console.quiet) out << "extracted  " << shown << " (" << size << " bytes)\n";
    ++written;
    progress.FinishItem(i, e.packedSize);
  }
  // Skipped entries are in neither number: of four entries with one skipped and one failing, this
  // reports 1 entry failed and 2 written.
  if (failures) {
    ErrorLine(err) << Counted(failures, "entry", "entries") << " failed, " << written
                   << " written\n";
    return kExitInvalid;
  }
  return kExitOk;
}

}  // namespace sfxpack
