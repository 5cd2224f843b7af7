// The deletes and renames that undo a run (the rollback, and the recovery at
// the next start), tried again a few times, with a short pause between,
// when the system answers with a sharing or lock violation
// (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION): a virus scanner or an
// indexer opens a file the moment it has been written and holds it for a
// moment, exactly while the undo runs. Any other failure is final at once.
// Every failed try goes to the debug channel (failure_report.h); after a
// failure the thread's last error is the last try's code.
#pragma once

// DeleteFileA of `path`; true once a try succeeded.
bool DeleteFileRetried(const char* path);
// RemoveDirectoryA of `path`; true once a try succeeded.
bool RemoveDirectoryRetried(const char* path);
// MoveFileA of `from` to `to`; true once a try succeeded.
bool MoveFileRetried(const char* from, const char* to);
