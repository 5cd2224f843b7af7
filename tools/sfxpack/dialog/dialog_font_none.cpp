// A build without FreeType (the Windows tools: the cross toolchain has no
// FreeType) reads no font file; the class widths stand in.
#include "tools/sfxpack/dialog/dialog_font.h"

namespace sfxpack {

const bool kHaveFreeType = false;

std::unique_ptr<DialogFont> FreeTypeFont(const std::string&, int) { return nullptr; }

}  // namespace sfxpack
