// What an installer will cost its user's time, known at build time: the
// installer pauses one second after every entry (skipped ones too), and
// decodes and writes the bytes of the entries it installs. sfxpack build
// and list print the estimate and warn when it is long, or when the entry
// count is more than the progress bar can count on Windows 95.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfxpack {

// The installer's rate of decoding and writing, in bytes of installed data
// a second: the real installer under Wine on the build machine installed a
// 200 MiB compressed entry in 2.48 s beyond its pause (84 MB/s), rounded
// down. An older machine is slower; for most packages the pauses count far
// more.
constexpr uint64_t kInstallBytesPerSecond = 80'000'000;
// Above this the installer warns: a user left looking at the progress bar
// for longer starts to wonder whether it hangs.
constexpr uint64_t kLongInstallSeconds = 5 * 60;
// Above this a build is refused unless the manifest accepts it
// (accept_long_install = true, or --accept-long-install): an hour of a
// progress dialog is a package made the wrong way far more often than one
// meant that way.
constexpr uint64_t kTooLongInstallSeconds = 60 * 60;
// The progress bar's range travels in 16 bits (PBM_SETRANGE, all that the
// common controls of Windows 95 offer).
constexpr uint64_t kProgressBarSteps = 65535;

struct InstallEstimate {
  uint64_t entries = 0;
  uint64_t bytes = 0;  // of the entries that are installed (not skipped)
  uint64_t PauseSeconds() const { return entries; }
  uint64_t WorkSeconds() const;  // to the nearest second
  uint64_t TotalSeconds() const { return PauseSeconds() + WorkSeconds(); }
};

// "4 s", "5 min", "5 min 30 s", "1 h 24 min" (hours to the minute below).
std::string FormatDuration(uint64_t seconds);

// The estimate for a report line: "about 4 s (4 s of pauses, ...)".
std::string DescribeEstimate(const InstallEstimate& estimate);

// The warnings the estimate calls for, each a sentence without a prefix.
// `longAccepted`: the packager has accepted a long install, which is then
// not warned of (the progress bar's count still is).
std::vector<std::string> EstimateWarnings(const InstallEstimate& estimate,
                                          bool longAccepted = false);

// The error for an install longer than kTooLongInstallSeconds, without a
// prefix; empty when it is shorter.
std::string TooLongInstallError(const InstallEstimate& estimate);

}  // namespace sfxpack
