// A Windows icon file (.ico) and the icon group resource made from it. An
// installer's icon must show on every target: Windows 95 to XP draw only
// bitmap images (no PNG) and Windows 95 shows up to 256 colours, so a
// 32 x 32 and a 16 x 16 bitmap of 1, 4 or 8 bits per pixel must be there;
// larger or deeper images are kept for later systems, PNG only at
// 256 x 256 (the systems before Vista pick any smaller size, 48 x 48 for
// XP's tiles and 98's large icons).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/resource_tree.h"

namespace pe {

struct IconImage {
  uint32_t width = 0, height = 0;  // in pixels
  uint16_t bitCount = 0;
  bool png = false;
  uint32_t headerSize = 0;     // a bitmap's: 40 is the BITMAPINFOHEADER Windows 95 reads
  std::vector<uint8_t> bytes;  // the image as the icon resource holds it
  bool ShowsOnWindows95() const {
    return !png && headerSize == 40 && bitCount >= 1 && bitCount <= 8;
  }
  std::string Describe() const;  // "32x32 4-bit", "256x256 PNG"
};

// False with `error` when `file` is not an icon file with at least one
// readable image (a bitmap with its header and masks, or a PNG).
bool ReadIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>* images,
                  std::string* error);

// False with `error` when the images lack a 32 x 32 or a 16 x 16 image that
// Windows 95 can show, or hold a PNG image smaller than 256 x 256, which
// the systems before Vista may pick and cannot draw.
bool CheckIconForEveryTarget(const std::vector<IconImage>& images, std::string* error);

// A 32-bit bitmap whose AND mask is empty is drawn as a square where the
// system draws it without its alpha channel (Windows 95 to 2000, and XP
// at lower colour depths): such an image gets its mask from the alpha
// channel, a pixel less than half opaque masked. Returns the images so
// changed, described ("48x48 32-bit").
std::vector<std::string> MaskFromAlpha(std::vector<IconImage>* images);

// Icon group `group` made of `images`, replacing the group of that number
// and the icon images it named; the new images take the lowest free icon
// numbers. The group keeps its language (new: `language`).
void ReplaceIconGroup(ResourceTree* tree, uint16_t group, const std::vector<IconImage>& images,
                      uint16_t language);

// The entries of an icon group resource: size, bit count and icon number.
struct GroupEntry {
  uint32_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t bytes = 0;
  uint16_t id = 0;
};
bool ParseIconGroup(const std::vector<uint8_t>& group, std::vector<GroupEntry>* entries);

}  // namespace pe
