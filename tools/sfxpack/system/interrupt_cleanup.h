// Temporary files that must not outlive an interrupted run. While a path is
// listed, an interrupt (Ctrl-C, Ctrl-Break, the console closed or the user
// logging off; SIGINT, SIGTERM, SIGHUP) ends the signing command that runs,
// removes the file and then lets the process end as the interrupt ends it.
// A build killed outright (SIGKILL, TerminateProcess) leaves its temporary
// files; the next build beside the same output names them.
#pragma once

#include <filesystem>
#include <vector>

namespace sfxpack {

// Lists and unlists a temporary file; up to 32 at a time (a build has the
// installer, its signed copy, the spool and the items of large entries).
void ListTemporary(const std::filesystem::path& path);
void UnlistTemporary(const std::filesystem::path& path);

// The child process that runs while the handler may strike (the signing
// command): a pid on POSIX, a process handle on Windows; 0 for none.
void SetRunningChild(intptr_t child);

// Installs the handlers; the command-line program calls it once.
void RemoveTemporariesOnInterrupt();

// Temporary files of other builds beside `target` (`target`.part-PID-N,
// `target`.signed-PID-N) whose process no longer runs: left over from a
// build that was killed.
std::vector<std::filesystem::path> LeftoverTemporaries(const std::filesystem::path& target);

}  // namespace sfxpack
