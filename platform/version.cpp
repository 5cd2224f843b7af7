#include "platform/version.h"

#include "platform/services.h"

namespace {
bool Query(platform::OsVersion* v) { return platform::Os().GetVersionExA(v); }
}  // namespace

bool IsNt4OrLater() {
  platform::OsVersion v;
  return Query(&v) && v.platformId == platform::kPlatformNt && v.major >= 4;
}

bool IsWin9x() {
  platform::OsVersion v;
  return Query(&v) && v.platformId == platform::kPlatformWindows;
}

bool IsWin9xOsr2OrLater() {
  platform::OsVersion v;
  return Query(&v) && v.platformId == platform::kPlatformWindows &&
         (v.minor >= 10 || (v.build & 0xFFFF) >= 1000);
}
