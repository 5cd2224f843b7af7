#include "tools/lwc/lwc_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <istream>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "lwc/decoder/lwc_decoder.h"
#include "lwc/encoder/lwc_encoder.h"
#include "text/device_name.h"

namespace lwc {
namespace {

const char kUsage[] =
    "usage: lwc pack [--level fast|best] IN OUT   pack IN into one LWC block\n"
    "       lwc unpack IN OUT                     expand the LWC block IN\n"
    "       lwc COMMAND --help                    help for a command\n"
    "       lwc --version                         the tool's version\n"
    "IN or OUT may be - for standard input or output.\n";

const char kPackHelp[] =
    "usage: lwc pack [--level fast|best] IN OUT\n"
    "Packs the file IN into one LWC block written to OUT (- for standard input\n"
    "or output).\n"
    "  --level best   the smallest block: an exact parse with matches reaching\n"
    "                 back up to 8 MiB, the literal table fitted to it (the\n"
    "                 default); the same block on every system\n"
    "  --level fast   a quicker, larger block\n"
    "An empty IN has no LWC block and is refused; store empty files as they are.\n";

const char kUnpackHelp[] =
    "usage: lwc unpack IN OUT\n"
    "Expands the LWC block IN into OUT (- for standard input or output). A\n"
    "block whose damage the decoder sees gives exit code 1, a message naming\n"
    "the decoder's result, and no OUT.\n"
    "An LWC block carries no checksum: the decoder sees only damage that breaks\n"
    "its header (magic, sizes) or its stream (a reference before the start, a\n"
    "stream that ends early or does not fill the unpacked size). A changed\n"
    "literal, literal table entry or match that still decodes gives wrong bytes\n"
    "and exit code 0. An installer's integrity record (sfxpack verify) catches\n"
    "those too.\n";

// Every error line begins "lwc: error: ".
std::ostream& Error(std::ostream& err) { return err << "lwc: error: "; }

// The reason for the last failed file operation: the C runtime's text, or
// the one RunTool was given (the system's own on Windows).
ReasonSource gReason = nullptr;
std::string Reason() { return gReason != nullptr ? gReason() : std::strerror(errno); }

// A file name for messages: "-" is standard input or output.
std::string Shown(const std::string& path, bool input) {
  return path == "-" ? (input ? "standard input" : "standard output") : path;
}

bool ReadStream(std::FILE* in, std::vector<uint8_t>* data, std::string* error) {
  uint8_t buffer[1 << 16];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    data->insert(data->end(), buffer, buffer + n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(in)) {
    *error = Reason();
    return false;
  }
  return true;
}

// Reads all of `path`, or of standard input for "-".
bool ReadWhole(const std::string& path, std::istream* stdinStream, std::vector<uint8_t>* data,
               std::string* error) {
  if (path == "-") {
    if (stdinStream) {
      data->assign(std::istreambuf_iterator<char>(*stdinStream), std::istreambuf_iterator<char>());
      return true;
    }
    return ReadStream(stdin, data, error);
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    *error = Reason();
    return false;
  }
  const bool ok = ReadStream(in, data, error);
  std::fclose(in);
  return ok;
}

bool WriteStream(std::FILE* out, const uint8_t* data, size_t size, std::string* error) {
  if (size > 0 && std::fwrite(data, 1, size, out) != size) {
    *error = Reason();
    return false;
  }
  if (std::fflush(out) != 0) {
    *error = Reason();
    return false;
  }
  return true;
}

// Writes `data` to `path`. A regular file (or a new one) is written through
// a temporary file beside it and renamed into place, so that a failed run
// leaves no partial output; a device or pipe is written as it is; "-" is
// standard output.
bool WriteWhole(const std::string& path, std::ostream& stdoutStream, const uint8_t* data,
                size_t size, std::string* error) {
  if (path == "-") {
    stdoutStream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    stdoutStream.flush();
    if (!stdoutStream) *error = "the write failed";
    return static_cast<bool>(stdoutStream);
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
#if defined(_WIN32)
  // "nul" and "nul.lwc-tmp" are both the NUL device: no temporary file can
  // stand beside a device name.
  const bool device = NamesWindowsDevice(path);
#else
  const bool device = false;
#endif
  if (device ||
      (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      *error = Reason();
      return false;
    }
    const bool ok = WriteStream(out, data, size, error);
    if (std::fclose(out) != 0 && ok) {
      *error = Reason();
      return false;
    }
    return ok;
  }
  const std::string temp = path + ".lwc-tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    *error = Reason();
    return false;
  }
  bool ok = WriteStream(out, data, size, error);
  if (std::fclose(out) != 0 && ok) {
    *error = Reason();
    ok = false;
  }
  if (ok) {
    // Replaces an existing file on Windows too.
    fs::rename(temp, path, ec);
    if (ec) {
      *error = ec.message();
      ok = false;
    }
  }
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool WantsHelp(int argc, const char* const* argv, int from) {
  for (int i = from; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int Pack(int argc, const char* const* argv, std::istream* in, std::ostream& out,
         std::ostream& err) {
  if (WantsHelp(argc, argv, 2)) {
    out << kPackHelp;
    return 0;
  }
  Level level = Level::Best;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--level" || a.rfind("--level=", 0) == 0) {
      std::string v;
      if (a == "--level") {
        if (i + 1 >= argc) {
          Error(err) << "pack: --level needs fast or best\n";
          return 2;
        }
        v = argv[++i];
      } else {
        v = a.substr(8);
      }
      if (v == "fast") {
        level = Level::Fast;
      } else if (v == "best") {
        level = Level::Best;
      } else {
        Error(err) << "pack: unknown level '" << v << "' (fast or best)\n";
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      Error(err) << "pack: unknown option '" << a << "'\n" << kPackHelp;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    Error(err) << "pack needs IN and OUT\n" << kPackHelp;
    return 2;
  }
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadWhole(files[0], in, &data, &error)) {
    Error(err) << "cannot read " << Shown(files[0], true) << ": " << error << "\n";
    return 1;
  }
  if (data.empty()) {
    Error(err) << Shown(files[0], true) << " is empty; an LWC block cannot hold 0 bytes\n";
    return 1;
  }
  if (data.size() > 0xFFFFFFFFu) {
    Error(err) << Shown(files[0], true)
               << " is 4 GiB or larger, more than a block can hold\n";
    return 1;
  }
  std::vector<uint8_t> block;
  try {
    block = Compress(data.data(), data.size(), level, 0);
  } catch (const std::bad_alloc&) {
    Error(err) << "out of memory packing " << Shown(files[0], true) << "\n";
    return 1;
  }
  if (!WriteWhole(files[1], out, block.data(), block.size(), &error)) {
    Error(err) << "cannot write " << Shown(files[1], false) << ": " << error << "\n";
    return 1;
  }
  return 0;
}

int Unpack(int argc, const char* const* argv, std::istream* in, std::ostream& out,
           std::ostream& err) {
  if (WantsHelp(argc, argv, 2)) {
    out << kUnpackHelp;
    return 0;
  }
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 1 && a[0] == '-') {
      Error(err) << "unpack: unknown option '" << a << "'\n" << kUnpackHelp;
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 2) {
    Error(err) << "unpack needs IN and OUT\n" << kUnpackHelp;
    return 2;
  }
  std::vector<uint8_t> block;
  std::string error;
  if (!ReadWhole(files[0], in, &block, &error)) {
    Error(err) << "cannot read " << Shown(files[0], true) << ": " << error << "\n";
    return 1;
  }
  uint32_t size = 0;
  uint32_t code = ReadHeader(block.data(), block.size(), &size);
  std::vector<uint8_t> data;
  if (code == kOk) {
    try {
      data.resize(size);
    } catch (const std::bad_alloc&) {
      code = kOutOfMemory;
    }
  }
  if (code == kOk) code = DecodeInto(block.data(), block.size(), data.data(), size);
  if (code != kOk) {
    Error(err) << Shown(files[0], true) << ": result " << ResultCode(code) << ", " << ResultName(code)
               << "\n";
    return 1;
  }
  if (!WriteWhole(files[1], out, data.data(), data.size(), &error)) {
    Error(err) << "cannot write " << Shown(files[1], false) << ": " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

bool NamesWindowsDevice(const std::string& path) {
  const size_t start = path.find_last_of("\\/:");
  const std::string name = start == std::string::npos ? path : path.substr(start + 1);
  return pathtext::WindowsDeviceName(name.data(), name.size()) != nullptr;
}

const char* ResultName(unsigned code) {
  switch (code) {
    case kOk:
      return "success";
    case kOutOfMemory:
      return "out of memory for the output";
    case kNotLwc:
      return "not an LWC block (no magic)";
    case kBadArgument:
      return "bad argument or length mismatch";
    case kDamaged:
      return "damaged stream";
    default:
      return "unknown result";
  }
}

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            std::istream* in, ReasonSource reason) {
  gReason = reason;
  if (argc < 2) {
    Error(err) << "no command given\n" << kUsage;
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return 0;
  }
  if (command == "pack") return Pack(argc, argv, in, out, err);
  if (command == "unpack") return Unpack(argc, argv, in, out, err);
  Error(err) << "unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace lwc
