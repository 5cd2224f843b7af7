// The Windows version tests. Each asks GetVersionExA afresh; when it fails
// every test is false.
#pragma once

// Windows NT 4.0 or later.
bool IsNt4OrLater();
// Windows 95, 98 or Me, any build.
bool IsWin9x();
// Windows 98 and Me, and Windows 95 from OSR2 (build 1000) on: the systems
// whose KERNEL32 has GetDiskFreeSpaceExA.
bool IsWin9xOsr2OrLater();
