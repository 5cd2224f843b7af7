// The main dialog's texts as the installer will show them: the title and the
// description broken into the lines their static controls draw, in the
// dialogs' font at the default system font size, in the boxes the dialog
// cuts (or grows) to the line counts it makes of the texts, and the size of
// the dialog that results. What the packager is warned of, and what is
// refused, follows from that.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "package/writer/package_writer.h"
#include "tools/sfxpack/dialog/dialog_font.h"
#include "tools/sfxpack/dialog/text_wrap.h"

namespace sfxpack {

// The main dialog's template (resources/installer.rc), in dialog units: the
// dialog, and the title and description boxes.
constexpr int kMainDialogWidthUnits = 250;
constexpr int kMainDialogHeightUnits = 144;
constexpr int kTextBoxWidthUnits = 241;
constexpr int kTitleBoxHeightUnits = 27;
constexpr int kDescriptionBoxHeightUnits = 50;
// The boxes' sunken edge (SS_SUNKEN) and the dialog's frame (DS_MODALFRAME
// without a caption), in pixels on each side.
constexpr int kSunkenEdgePixels = 1;
constexpr int kDialogFramePixels = 3;

// Screens: taller than this warns, taller than the next is refused.
constexpr int kSmallScreenHeight = 480;  // 640 x 480, as a Windows 95 machine may have
constexpr int kScreenHeight = 600;       // 800 x 600

struct BoxText {
  std::vector<WrappedLine> lines;  // as the control draws them
  int boxLines = 0;                // the lines the dialog sizes the box for
  int clientHeight = 0;            // the box's inside, in pixels
  // The drawn lines that fit the box whole; the rest are cut off.
  int ShownLines(int lineHeight) const { return lineHeight > 0 ? clientHeight / lineHeight : 0; }
};

struct DialogTextLayout {
  std::string fontSource;
  int lineHeight = 0;
  int baseUnitX = 0;
  int baseUnitY = 0;
  int boxWidth = 0;  // both boxes' inside, in pixels
  BoxText title;
  BoxText description;
  int windowWidth = 0;  // the main dialog, frame included, in pixels
  int windowHeight = 0;
};

DialogTextLayout LayOutDialogText(const package::HeaderTexts& texts, const DialogFont& font);

// One message about the layout: which text it is about and what it says.
struct LayoutMessage {
  bool error = false;
  bool aboutTitle = false;  // else the description
  std::string text;
};
std::vector<LayoutMessage> CheckDialogText(const DialogTextLayout& layout);

// The texts as laid out, for `sfxpack list MANIFEST.toml`.
void PrintDialogText(const DialogTextLayout& layout, std::ostream& out);

}  // namespace sfxpack
