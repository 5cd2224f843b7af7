// Where sfxpack runs on no Windows, there is no system font to ask: the
// dialogs' font comes from a font file or the character classes' widths.
#include "tools/sfxpack/dialog/dialog_font.h"

namespace sfxpack {

std::unique_ptr<DialogFont> SystemDialogFont() { return nullptr; }

}  // namespace sfxpack
