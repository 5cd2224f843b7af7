#include "tools/sfxpack/packing/stub_check.h"

#include <cstdio>

namespace sfxpack {

namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Offsets in the file's headers.
constexpr size_t kNewHeaderPointer = 0x3C;   // in the MS-DOS header: where "PE\0\0" is
constexpr size_t kMachine = 4;               // from "PE\0\0"
constexpr size_t kCharacteristics = 22;
constexpr size_t kOptionalHeader = 24;
constexpr size_t kSubsystem = kOptionalHeader + 68;
constexpr uint32_t kI386 = 0x14C;
constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kWindowsGui = 2;
constexpr uint32_t kWindowsConsole = 3;
constexpr uint32_t kExecutableImage = 0x0002;
constexpr uint32_t kDll = 0x2000;

}  // namespace

std::string StubImageProblem(const std::vector<uint8_t>& b) {
  if (b.size() < kNewHeaderPointer + 4 || b[0] != 'M' || b[1] != 'Z')
    return "has no 'MZ' at its start: it is not a Windows program";
  const uint32_t pe = Le(b, kNewHeaderPointer, 4);
  if (uint64_t{pe} + kSubsystem + 2 > b.size() || b[pe] != 'P' || b[pe + 1] != 'E' ||
      b[pe + 2] != 0 || b[pe + 3] != 0)
    return "has no PE header (an MS-DOS program, or a damaged one): it is not a 32-bit "
           "Windows program";
  const uint32_t machine = Le(b, pe + kMachine, 2);
  if (machine != kI386)
    return "is a Windows program for machine " + Hex(machine) +
           ", not for the i386 (0x14C) that the installer runs on";
  const uint32_t magic = Le(b, pe + kOptionalHeader, 2);
  if (magic != kPe32Magic)
    return std::string("has the optional header magic ") + Hex(magic) +
           (magic == kPe32PlusMagic ? " (PE32+, a 64-bit program)" : "") +
           ", not 0x10B (PE32, a 32-bit program)";
  const uint32_t characteristics = Le(b, pe + kCharacteristics, 2);
  if (!(characteristics & kExecutableImage) || (characteristics & kDll))
    return "is a DLL or an object file, not a program";
  const uint32_t subsystem = Le(b, pe + kSubsystem, 2);
  if (subsystem != kWindowsGui)
    return "is for subsystem " + std::to_string(subsystem) +
           (subsystem == kWindowsConsole ? " (a console program)" : "") +
           ", not 2 (a Windows GUI program, as the installer is)";
  return "";
}

}  // namespace sfxpack
