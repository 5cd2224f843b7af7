// The debug channel: a failed system call as one line for a debugger
// (OutputDebugStringA through the services; nothing shows unless one
// listens, or Wine's +debugstr channel), with the call's name, the system's
// error code and the path it was given, such as
//
//   sfx: DeleteFile failed, error 32: C:\Host\Data\Map.dat
//
// so that a failure the user sees as one message ("ファイルの作成に失敗しま
// した。") can be told apart. The user's messages stay as they are.
#pragma once

#include <cstdint>

// Writes the line for the call named `call` (its name in fault plans,
// platform::CallName's, such as "DeleteFile") on `path` with `code`. The
// caller names the call: the stub carries no table of every call's name.
void ReportFailure(const char* call, const char* path, uint32_t code);
// The same with the thread's last error (the code the failed call left).
void ReportFailure(const char* call, const char* path);
