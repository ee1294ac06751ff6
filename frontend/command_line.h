#pragma once
// The options and the program name on the command line, and the usage text.

#include <span>
#include <string>

#include "frontend/loader_profile.h"

namespace frontend {

enum class ArgumentScan { Done, UsageRequested };

// Takes the arguments (without the program's own path) from left to right:
// -C<n> sets the port (outside 1..4: 1), -M<n> the download mode when the
// program has one (neither s nor f: s), both mark the settings dirty; -I sets
// the verbose flag; -H or an argument starting with "?" stops the scan with
// UsageRequested, leaving later arguments unread; other "-" arguments are
// ignored; anything else is the program name, upper-cased (the last wins).
// Option letters are compared ignoring case.
ArgumentScan ScanArguments(std::span<const std::string> arguments, bool withDownloadMode,
                           LoaderSettings& settings, std::string& programName);

// Prints the profile's usage text with the current settings and ends the
// process with exit code 0.
[[noreturn]] void ShowUsage(const LoaderProfile& profile, const LoaderSettings& settings);

// --help: the profile's usage text without the settings (nothing is read),
// then the section on the long options; ends the process with exit code 0.
[[noreturn]] void ShowLongHelp(const LoaderProfile& profile);

}  // namespace frontend
