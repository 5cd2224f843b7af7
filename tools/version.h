// The version of the packager's tools (lwc, sfxpack) and of the formats
// they write, as `--version` shows it.
#pragma once

namespace tools {

constexpr const char kToolsVersion[] = "0.1.0";

// The build the tool runs as: the same manifest gives the same bytes on all.
#if defined(_WIN32)
constexpr const char* kToolsPlatform = sizeof(void*) == 8 ? "Windows, 64-bit" : "Windows, 32-bit";
#else
constexpr const char* kToolsPlatform = sizeof(void*) == 8 ? "64-bit" : "32-bit";
#endif

}  // namespace tools
