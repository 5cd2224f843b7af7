// The simulated registry: opens of existing keys only, access limits,
// handle accounting, and RegQueryValueExA's size protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/sim/simulated_windows.h"

using namespace platform;

namespace {

constexpr uint32_t kKeySetValue = 0x2;
constexpr uint32_t kKeyQueryValue = 0x1;

TEST(SimRegistry, OpensExistingKeysOnlyWithoutCaseAndCountsHandles) {
  sim::SimulatedWindows os;
  os.AddRegKey("HKLM\\Software\\Maker\\Product");
  RegKey a = nullptr, b = nullptr, missing = nullptr;
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyLocalMachine, "SOFTWARE\\maker", kKeyRead, &a), kErrorSuccess);
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyLocalMachine, "Software\\Maker", kKeyRead, &b), kErrorSuccess);
  EXPECT_NE(a, b);
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Maker", kKeyRead, &missing),
            kErrorFileNotFound);
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyLocalMachine, "Software\\Other", kKeyRead, &missing),
            kErrorFileNotFound);
  RegKey child = nullptr;
  EXPECT_EQ(os.RegOpenKeyExA(a, "product", kKeyRead, &child), kErrorSuccess);  // relative open
  EXPECT_EQ(os.OpenKeyCount(), 3);
  EXPECT_EQ(os.RegCloseKey(child), kErrorSuccess);
  EXPECT_EQ(os.RegCloseKey(a), kErrorSuccess);
  EXPECT_EQ(os.RegCloseKey(a), kErrorInvalidHandle);
  EXPECT_EQ(os.OpenKeyCount(), 1);
  EXPECT_EQ(os.RegCloseKey(b), kErrorSuccess);
  EXPECT_EQ(os.OpenKeyCount(), 0);
  EXPECT_EQ(os.RegCloseKey(kHkeyLocalMachine), kErrorSuccess);
  EXPECT_EQ(os.RegCloseKey(reinterpret_cast<RegKey>(0x1234)), kErrorInvalidHandle);
}

TEST(SimRegistry, AccessLimitsRefuseOpensAndOpensLimitWrites) {
  sim::SimulatedWindows os;
  os.AddRegKey("HKCU\\Software\\Locked");
  os.LimitRegAccess("HKCU\\software\\LOCKED", kKeyRead);
  RegKey key = nullptr;
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Locked", kKeyAllAccess, &key),
            kErrorAccessDenied);
  EXPECT_EQ(os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Locked", kKeySetValue, &key),
            kErrorAccessDenied);
  EXPECT_EQ(os.OpenKeyCount(), 0);
  ASSERT_EQ(os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Locked", kKeyRead, &key), kErrorSuccess);
  // A key opened for reading refuses writes and deletions.
  EXPECT_EQ(os.RegSetValueExA(key, "v", kRegSz, reinterpret_cast<const uint8_t*>("x"), 2),
            kErrorAccessDenied);
  EXPECT_FALSE(os.HasRegValue("HKCU\\Software\\Locked", "v"));
  os.RegCloseKey(key);

  os.AddRegKey("HKCU\\Software\\Open");
  ASSERT_EQ(os.RegOpenKeyExA(kHkeyCurrentUser, "Software\\Open", kKeySetValue, &key),
            kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(os.RegQueryValueExA(key, "v", nullptr, nullptr, &size), kErrorAccessDenied);
  EXPECT_EQ(os.RegSetValueExA(key, "V", kRegSz, reinterpret_cast<const uint8_t*>("ab"), 3),
            kErrorSuccess);
  EXPECT_EQ(os.GetRegString("HKCU\\Software\\Open", "v"), "ab");
  EXPECT_EQ(os.RegDeleteValueA(key, "v"), kErrorSuccess);
  EXPECT_EQ(os.RegDeleteValueA(key, "v"), kErrorFileNotFound);
  os.RegCloseKey(key);
}

TEST(SimRegistry, QueryReportsSizesMoreDataAndEmptyValues) {
  sim::SimulatedWindows os;
  os.SetRegString("HKLM\\Software\\Maker", "Path", "C:\\Host");  // 8 bytes with the NUL
  os.SetRegValue("HKLM\\Software\\Maker", "Empty", sim::RegValue{kRegBinary, ""});
  RegKey key = nullptr;
  ASSERT_EQ(os.RegOpenKeyExA(kHkeyLocalMachine, "Software\\Maker", kKeyQueryValue, &key),
            kErrorSuccess);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(os.RegQueryValueExA(key, "PATH", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, uint32_t(kRegSz));
  EXPECT_EQ(size, 8u);

  uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  size = sizeof small;
  EXPECT_EQ(os.RegQueryValueExA(key, "path", nullptr, small, &size), kErrorMoreData);
  EXPECT_EQ(size, 8u);

  uint8_t buffer[16];
  size = sizeof buffer;
  type = 0;
  EXPECT_EQ(os.RegQueryValueExA(key, "Path", &type, buffer, &size), kErrorSuccess);
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "C:\\Host");

  size = sizeof buffer;
  EXPECT_EQ(os.RegQueryValueExA(key, "empty", &type, buffer, &size), kErrorSuccess);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(type, uint32_t(kRegBinary));
  size = sizeof buffer;
  EXPECT_EQ(os.RegQueryValueExA(key, "absent", &type, buffer, &size), kErrorFileNotFound);
  os.RegCloseKey(key);
  EXPECT_EQ(os.RegQueryValueExA(key, "Path", &type, buffer, &size), kErrorInvalidHandle);
}

}  // namespace

namespace {

TEST(SimRegistry, KeysAreCreatedWithTheirParentsAndRootsHoldValues) {
  sim::SimulatedWindows os;
  os.AddRegKey("HKEY_CURRENT_USER\\Software\\A\\B\\C");
  EXPECT_TRUE(os.HasRegKey("HKCU\\software\\a"));
  EXPECT_TRUE(os.HasRegKey("HKCU\\Software\\A\\B"));
  EXPECT_TRUE(os.HasRegKey("HKCU"));
  EXPECT_FALSE(os.HasRegKey("HKLM\\Software\\A"));
  EXPECT_EQ(os.TakeSnapshot().registryKeys,
            (std::set<std::string>{"HKCU\\SOFTWARE", "HKCU\\SOFTWARE\\A", "HKCU\\SOFTWARE\\A\\B",
                                   "HKCU\\SOFTWARE\\A\\B\\C"}));
  EXPECT_EQ(
      os.RegSetValueExA(kHkeyCurrentUser, "Top", kRegSz, reinterpret_cast<const uint8_t*>("t"), 2),
      kErrorSuccess);
  os.AddRegKey("HKCU\\Software\\D");
  EXPECT_EQ(os.GetRegString("HKCU", "top"), "t");
  EXPECT_EQ(os.TakeSnapshot().registry.count("HKCU|TOP"), 1u);
  // 表 (0x95 0x5C) is one character of a key name, no separator.
  os.AddRegKey("HKLM\\Software\\\x95\x5C\\Sub");
  EXPECT_TRUE(os.HasRegKey("HKLM\\SOFTWARE\\\x95\x5C"));
  EXPECT_FALSE(os.HasRegKey("HKLM\\SOFTWARE\\\x95"));
  EXPECT_EQ(os.TakeSnapshot().registryKeys.count("HKLM\\SOFTWARE\\\x95"), 0u);
}

}  // namespace
