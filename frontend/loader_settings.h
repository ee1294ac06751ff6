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
// then reads the file into settings and validates it, at most its first
// SETTINGS_TEXT_LIMIT bytes. Never ends the process: a file that is missing,
// unreadable, not a regular file or faulty (or a path that cannot be
// formed) leaves initial values where needed and sets the dirty flag.
// withDownloadMode: the file has a MODE line (RAM loader). Starts a new run:
// notices shown before are shown again.
void ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                  LoaderSettings& settings);

// Replaces the whole file at the remembered path with the current values;
// anything but a regular file is never written. When the file cannot be
// written the run goes on; a one-line notice, shown once per run, says that
// the settings were not saved.
void WriteSettings(const LoaderSettings& settings);
