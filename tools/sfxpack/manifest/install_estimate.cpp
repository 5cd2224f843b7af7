/*
 * Works out how long an installation should run and words it for reports, warnings and the
 * refusal. Nothing is stored: each text is built anew from the entry and byte counts, with
 * DescribeEstimate supplying the part that the long-install warning and the error share.
 */
#include "tools/sfxpack/manifest/install_estimate.h"

namespace sfxpack {

// Adding half the rate before the division rounds to the nearest second: 40,000,000 bytes give 1,
// one byte fewer gives 0.
uint64_t InstallEstimate::WorkSeconds() const {
  return (bytes + kInstallBytesPerSecond / 2) / kInstallBytesPerSecond;
}

std::string FormatDuration(uint64_t seconds) {
  const std::string h = std::to_string(seconds / 3600) + " h";
  // Minutes left over after whole hours: 5075 s gives "1 h 24 min", and the last 35 s are cut off
  // because the hour form has no seconds.
  const std::string min = std::to_string(seconds / 60 % 60) + " min";
  const std::string s = std::to_string(seconds % 60) + " s";
  if (seconds < 60) return s;
  if (seconds < 3600) return seconds % 60 ? min + " " + s : min;
  return seconds / 60 % 60 ? h + " " + min : h;
}

// Work that rounds to 0 s is worded as "under 1 s".
std::string DescribeEstimate(const InstallEstimate& e) {
  return "about " + FormatDuration(e.TotalSeconds()) + " (" + FormatDuration(e.PauseSeconds()) +
         " of pauses, one second after each of " + std::to_string(e.entries) +
         (e.entries == 1 ? " entry; " : " entries; ") +
         (e.WorkSeconds() == 0 ? std::string("under 1 s") : FormatDuration(e.WorkSeconds())) +
         " to decode and write " + std::to_string(e.bytes) +
         " bytes at " + std::to_string(kInstallBytesPerSecond / 1'000'000) + " MB/s)";
}

std::vector<std::string> EstimateWarnings(const InstallEstimate& e, bool longAccepted) {
  std::vector<std::string> warnings;
  if (e.TotalSeconds() > kLongInstallSeconds && !longAccepted) {
    const bool pauses = e.PauseSeconds() >= e.WorkSeconds();
    warnings.push_back(
        "the installer will take " + DescribeEstimate(e) + ", more than " +
        FormatDuration(kLongInstallSeconds) + (pauses ? ", most of it the pauses" : "") +
        "; users take so long a run for a hung one: pack fewer, larger entries (an archive "
        "that the host application reads, or whatever else the host supports)");
  }
  if (e.entries > kProgressBarSteps) {
    // Rounds up: 65,536 entries, one more than the bar's range, already give 2 per step. With a
    // pause of one second per entry, the same number serves as the seconds the bar stands still.
    const uint64_t perStep = (e.entries + kProgressBarSteps - 1) / kProgressBarSteps;
    warnings.push_back("has " + std::to_string(e.entries) + " entries, more than the " +
                       std::to_string(kProgressBarSteps) +
                       " steps a progress bar counts on Windows 95: the bar moves one step "
                       "every " + std::to_string(perStep) +
                       " entries, so that it stands still for " + std::to_string(perStep) +
                       " s at a time, and the pauses alone take " +
                       FormatDuration(e.PauseSeconds()));
  }
  return warnings;
}

// Takes no account of an acceptance, so ParseManifest skips the call when a long install is
// accepted. An estimate of exactly one hour still passes.
std::string TooLongInstallError(const InstallEstimate& e) {
  if (e.TotalSeconds() <= kTooLongInstallSeconds) return "";
  return "the installer will take " + DescribeEstimate(e) + ", more than " +
         FormatDuration(kTooLongInstallSeconds) +
         ": pack fewer, larger entries (an archive that the host application reads), or, if "
         "the package is meant to install so long, say so with accept_long_install = true "
         "(or --accept-long-install)";
}

}  // namespace sfxpack
