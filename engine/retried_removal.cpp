#include "engine/retried_removal.h"

#include <cstdint>

#include "engine/failure_report.h"
#include "platform/service_calls.h"
#include "platform/services.h"

using platform::Call;
using platform::Os;

namespace {

// At most this many tries; the pauses between them grow by kPauseStep
// (50, 100, ... 250 ms: 750 ms in all before the last try).
constexpr int kTries = 6;
constexpr uint32_t kPauseStep = 50;

bool Retried(Call call, const char* path, const char* to) {
  for (int attempt = 1;; ++attempt) {
    const bool done = call == Call::DeleteFile        ? Os().DeleteFileA(path)
                      : call == Call::RemoveDirectory ? Os().RemoveDirectoryA(path)
                                                      : Os().MoveFileA(path, to);
    if (done) return true;
    const uint32_t code = Os().GetLastError();
    ReportFailure(call == Call::DeleteFile        ? "DeleteFile"
                  : call == Call::RemoveDirectory ? "RemoveDirectory"
                                                  : "MoveFile",
                  path, code);
    // The report's own calls may change the last error: it stays the call's.
    Os().SetLastError(code);
    if (attempt == kTries ||
        (code != platform::kErrorSharingViolation && code != platform::kErrorLockViolation)) {
      return false;
    }
    Os().Sleep(kPauseStep * static_cast<uint32_t>(attempt));
  }
}

}  // namespace

bool DeleteFileRetried(const char* path) { return Retried(Call::DeleteFile, path, nullptr); }

bool RemoveDirectoryRetried(const char* path) {
  return Retried(Call::RemoveDirectory, path, nullptr);
}

bool MoveFileRetried(const char* from, const char* to) { return Retried(Call::MoveFile, from, to); }
