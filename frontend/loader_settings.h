#pragma once
// The settings of one run, kept between runs in <executable>.SET beside the
// executable: the lines "PORT=COM<n>", "BAUD=<rate>" and, for the RAM
// loader, "MODE=<s|f>", each ended by carriage return and line feed.

#include <string>
#include <string_view>

constexpr int BAUD_RATE_LOW = 38400;
constexpr int BAUD_RATE_HIGH = 115200;

struct LoaderSettings {
  int portNumber = 1;       // 1..4, meaning COM1..COM4
  int baudRate = 115200;    // 38400 or 115200
  char downloadMode = 's';  // 's' save or 'f' fast (RAM loader only)
  bool dirty = false;       // the file must be rewritten; never cleared
  bool verbose = false;     // -I: connection time and trace; not stored
};

// The process-wide settings.
extern LoaderSettings loaderSettings;

// Forms the settings path from the executable's path as started and
// remembers it (with whether the file holds a MODE line) for WriteSettings,
// then reads the file into settings and validates it. Never ends the
// process: a file that is missing, unreadable or faulty (or a path that
// cannot be formed) leaves initial values where needed and sets the dirty
// flag. withDownloadMode: the file has a MODE line (RAM loader).
void ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                  LoaderSettings& settings);

// Replaces the whole file at the remembered path with the current values.
// When the file cannot be written the run goes on; a one-line notice says
// that the settings were not saved.
void WriteSettings(const LoaderSettings& settings);

// The rules of ReadSettings applied to the file's text, as read in binary:
// carriage return + line feed counts as one line break. The keys are matched
// as scanf would match "PORT=COM%d\n", "BAUD=%d\n" ("MODE=%c\n"), then the
// values are validated; settings is changed and its dirty flag set where the
// rules say so.
void ParseSettingsText(std::string_view fileText, bool withDownloadMode, LoaderSettings& settings);

// The file's bytes for these settings.
std::string FormatSettingsText(const LoaderSettings& settings, bool withDownloadMode);
