// The volume root of a target folder, as the free-space check measures it.
#include <gtest/gtest.h>

#include <string>

#include "text/path_text.h"

namespace {

TEST(VolumeRoot, DriveShareOrCurrentDrive) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"D:\\Host\\", "D:\\"},
      {"D:\\", "D:\\"},
      {"d:\\host\\sub\\", "d:\\"},
      {"\\\\server\\share\\Host\\", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      // 表 (0x95 0x5C) in the server and share names is no separator.
      {"\\\\\x95\x5C\\\x95\x5C\\Host\\", "\\\\\x95\x5C\\\x95\x5C\\"},
      {"\\Host\\", "\\"},
      {"", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathtext::VolumeRoot(c.path), c.root);
  }
}

}  // namespace
