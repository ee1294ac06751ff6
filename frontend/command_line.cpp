/*
 * Turns the arguments into settings and a program name, and prints the usage texts. ScanArguments
 * prints nothing itself: it reports a request for usage through its return value. ShowUsage and
 * ShowLongHelp begin with the same shared text, add their own ending and then end the process.
 */
#include "frontend/command_line.h"

#include <algorithm>
#include <optional>

#include "frontend/frontend_messages.h"
#include "frontend/text_scan.h"
#include "lanes/lane_file_names.h"
#include "platform/console.h"
#include "platform/process_exit.h"

namespace frontend {

namespace {

// The number at the start of text as atoi reads it (leading white space, a
// sign, digits; the rest ignored); nullopt when no digit follows.
std::optional<int> LeadingNumber(std::string_view text) {
  std::size_t position = 0;
  int value = 0;
  // Any scan result but Read gives nullopt, which lets -C without a number keep the port already
  // set.
  if (ScanDecimal(text, position, value) != NumberScan::Read) return std::nullopt;
  return value;
}

// The usage text up to the current settings.
void PrintUsageText(const LoaderProfile& profile) {
  platform::PrintText(frontend::USAGE_FORMAT_LINE);
  platform::PrintText(profile.usageLine);
  platform::PrintText(frontend::USAGE_SOURCE);
  platform::PrintText(frontend::USAGE_PORT);
  if (profile.hasDownloadMode) {
    platform::PrintText(frontend::USAGE_MODE);
  }
  platform::Print(frontend::USAGE_RATES_FORMAT, BAUD_RATE_LOW, BAUD_RATE_HIGH);
}

}  // namespace

ArgumentScan ScanArguments(std::span<const std::string> arguments, bool withDownloadMode,
                           LoaderSettings& settings, std::string& programName) {
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '?') return ArgumentScan::UsageRequested;
    // An empty argument counts as a name too, so it replaces a name given before it.
    if (argument.empty() || argument[0] != '-') {
      programName = lanes::UpperCase(argument);
      continue;
    }
    // A lone "-" has no letter; the '\0' matches no option below, so it is ignored and not taken
    // as a name.
    const char letter = argument.size() > 1 ? ToLowerAscii(argument[1]) : '\0';
    // substr throws when its start lies beyond the end, so the start is held to the length: for
    // "-" it is 1, which gives an empty value.
    const std::string_view value =
        std::string_view(argument).substr(std::min<std::size_t>(2, argument.size()));
    if (letter == 'c') {
      // With port 3 set, "-C" keeps 3, "-C2" gives 2, and "-C9" reads 9 and falls back to 1. The
      // settings become dirty in all three cases.
      settings.portNumber = LeadingNumber(value).value_or(settings.portNumber);
      if (settings.portNumber < 1 || settings.portNumber > 4) settings.portNumber = 1;
      settings.dirty = true;
    } else if (letter == 'm' && withDownloadMode) {
      // Only the first character counts: "-MFast" takes 'F' and lowers it to 'f'. An empty value
      // keeps the current mode, which still passes through the check below.
      if (!value.empty()) settings.downloadMode = value[0];
      settings.downloadMode = ToLowerAscii(settings.downloadMode);
      if (settings.downloadMode != 's' && settings.downloadMode != 'f') settings.downloadMode = 's';
      settings.dirty = true;
    } else if (letter == 'h') {
      // Options further left have already taken effect: "-C2 -H" returns with port 2 in settings.
      return ArgumentScan::UsageRequested;
    } else if (letter == 'i') {
      settings.verbose = true;
    }
  }
  return ArgumentScan::Done;
}

void ShowUsage(const LoaderProfile& profile, const LoaderSettings& settings) {
  PrintUsageText(profile);
  if (profile.hasDownloadMode)
    platform::Print(frontend::CURRENT_SETTINGS_WITH_MODE_FORMAT, settings.portNumber,
                    settings.baudRate, settings.downloadMode);
  else
    platform::Print(frontend::CURRENT_SETTINGS_FORMAT, settings.portNumber, settings.baudRate);
  platform::EndProcess(0);
}

}  // namespace frontend

namespace frontend {

void ShowLongHelp(const LoaderProfile& profile) {
  PrintUsageText(profile);
  platform::PrintText(frontend::USAGE_LONG_OPTIONS);
  platform::EndProcess(0);
}

}  // namespace frontend
