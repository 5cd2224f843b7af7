#include "package/lwc_tool.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "package/lwc_decoder.h"
#include "package/lwc_encoder.h"

namespace lwc {
namespace {

const char kUsage[] =
    "usage: lwc pack [--level fast|best] IN OUT   pack IN into one LWC block\n"
    "       lwc unpack IN OUT                     expand the LWC block IN\n"
    "       lwc COMMAND --help                    help for a command\n";

const char kPackHelp[] =
    "usage: lwc pack [--level fast|best] IN OUT\n"
    "Packs the file IN into one LWC block written to OUT.\n"
    "  --level best   the smallest block: an exact parse with matches reaching\n"
    "                 back up to 8 MiB, the literal table fitted to it (the\n"
    "                 default); the same block on every system\n"
    "  --level fast   a quicker, larger block\n"
    "An empty IN has no LWC block and is refused; store empty files as they are.\n";

const char kUnpackHelp[] =
    "usage: lwc unpack IN OUT\n"
    "Expands the LWC block IN into OUT. A damaged block gives exit code 1, a\n"
    "message naming the decoder's result, and no OUT.\n";

bool ReadWhole(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  data->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(data->data()), size)) return false;
  return true;
}

// Writes through a temporary file beside `path` and renames it into place,
// so that a failed run leaves no partial output.
bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  std::string temp = path + ".lwc-tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Windows does not rename over an existing file.
    std::remove(path.c_str());
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      std::remove(temp.c_str());
      return false;
    }
  }
  return true;
}

bool WantsHelp(int argc, const char* const* argv, int from) {
  for (int i = from; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int Pack(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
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
          err << "lwc pack: --level needs fast or best\n";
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
        err << "lwc pack: unknown level '" << v << "' (fast or best)\n";
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      err << "lwc pack: unknown option '" << a << "'\n" << kPackHelp;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    err << kPackHelp;
    return 2;
  }
  std::vector<uint8_t> data;
  if (!ReadWhole(files[0], &data)) {
    err << "lwc pack: cannot read " << files[0] << "\n";
    return 1;
  }
  if (data.empty()) {
    err << "lwc pack: " << files[0] << " is empty; an LWC block cannot hold 0 bytes\n";
    return 1;
  }
  if (data.size() > 0xFFFFFFFFu) {
    err << "lwc pack: " << files[0] << " is 4 GiB or larger, more than a block can hold\n";
    return 1;
  }
  std::vector<uint8_t> block;
  try {
    block = Compress(data.data(), data.size(), level, 0);
  } catch (const std::bad_alloc&) {
    err << "lwc pack: out of memory packing " << files[0] << "\n";
    return 1;
  }
  if (!WriteWhole(files[1], block.data(), block.size())) {
    err << "lwc pack: cannot write " << files[1] << "\n";
    return 1;
  }
  return 0;
}

int Unpack(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (WantsHelp(argc, argv, 2)) {
    out << kUnpackHelp;
    return 0;
  }
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() > 1 && a[0] == '-') {
      err << "lwc unpack: unknown option '" << a << "'\n" << kUnpackHelp;
      return 2;
    }
    files.push_back(a);
  }
  if (files.size() != 2) {
    err << kUnpackHelp;
    return 2;
  }
  std::vector<uint8_t> block;
  if (!ReadWhole(files[0], &block)) {
    err << "lwc unpack: cannot read " << files[0] << "\n";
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
    err << "lwc unpack: " << files[0] << ": result " << code << ", " << ResultName(code) << "\n";
    return 1;
  }
  if (!WriteWhole(files[1], data.data(), data.size())) {
    err << "lwc unpack: cannot write " << files[1] << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

const char* ResultName(unsigned code) {
  switch (code) {
    case kOk:
      return "success";
    case kOutOfMemory:
      return "out of memory for the output";
    case kNotLwc:
      return "not an LWC block (no magic)";
    case kBadArgument:
      return "bad argument, length mismatch or damaged stream";
    default:
      return "unknown result";
  }
}

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < 2) {
    err << kUsage;
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return 0;
  }
  if (command == "pack") return Pack(argc, argv, out, err);
  if (command == "unpack") return Unpack(argc, argv, out, err);
  err << "lwc: unknown command '" << command << "'\n" << kUsage;
  return 2;
}

}  // namespace lwc
