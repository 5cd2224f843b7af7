// The rule a relative path must pass to name, as Windows reads it, the file
// its text spells: device names in any component and case, colons, "." and
// components ending in a dot or a blank, besides what climbs out.
#include <gtest/gtest.h>

#include "text/path_rule.h"

namespace {

using pathtext::CheckRelativePath;
using pathtext::PathFault;

TEST(PathRule, RefusesEveryPathThatWindowsReadsOtherwise) {
  struct Case {
    const char* path;
    PathFault fault;
  } cases[] = {
      {"Map.dat", PathFault::kNone},
      {"Data\\New\\Map.dat", PathFault::kNone},
      {"Data/New/Map.dat", PathFault::kNone},
      {"..Map.dat", PathFault::kNone},
      {"Data\\..x\\a", PathFault::kNone},
      {".profile", PathFault::kNone},
      {"CONSOLE.txt", PathFault::kNone},  // only the whole base is a device
      {"COM10", PathFault::kNone},
      {"COM0", PathFault::kNone},
      {"xNUL", PathFault::kNone},
      // A double-byte character whose second byte is 0x5C, then dots and a
      // letter: one component.
      {"\x83\x5C..x\\a", PathFault::kNone},
      {"", PathFault::kEmpty},
      {"Data\\\\Map.dat", PathFault::kEmpty},
      {"Data\\", PathFault::kEmpty},
      {"\\Windows\\x.dll", PathFault::kAbsolute},
      {"/etc/x", PathFault::kAbsolute},
      {"\\\\server\\share\\x", PathFault::kAbsolute},
      {"C:x.dat", PathFault::kColon},
      {"C:\\x.dat", PathFault::kColon},
      {"a:stream", PathFault::kColon},
      {"sub\\:$INDEX_ALLOCATION", PathFault::kColon},
      {"sub::$INDEX_ALLOCATION", PathFault::kColon},
      {"..\\Map.dat", PathFault::kDotDot},
      {"Data\\..\\..\\Map.dat", PathFault::kDotDot},
      {"Data\\..", PathFault::kDotDot},
      {"Data/../../x", PathFault::kDotDot},
      {".", PathFault::kDot},
      {"Data\\.\\Map.dat", PathFault::kDot},
      {"Data\\.. \\x", PathFault::kTrailingDotOrBlank},
      {"...\\x", PathFault::kTrailingDotOrBlank},
      {"Map.dat.", PathFault::kTrailingDotOrBlank},
      {"Data \\x", PathFault::kTrailingDotOrBlank},
      {"\x83\x5C..\\a", PathFault::kTrailingDotOrBlank},  // the dots end the component
      {"CON", PathFault::kDevice},
      {"sub\\NUL", PathFault::kDevice},
      {"COM1.txt", PathFault::kDevice},
      {"lpt9.log.bak", PathFault::kDevice},
      {"Aux\\x", PathFault::kDevice},
      {"Nul .txt", PathFault::kDevice},
      {"prn", PathFault::kDevice},
      {"Data\\com5\\x", PathFault::kDevice},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.fault), static_cast<int>(CheckRelativePath(c.path))) << c.path;
  }
}

}  // namespace
