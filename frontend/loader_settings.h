#pragma once
// The settings of one run, kept between runs in <executable>.SET beside the
// executable, or in the user's folder for the loaders where that folder
// cannot be written (frontend/settings_path.h): the lines "PORT=COM<n>",
// "BAUD=<rate>" and, for the RAM loader, "MODE=<s|f>", each ended by
// carriage return and line feed.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "frontend/settings_path.h"
#include "run/run_files.h"

namespace frontend {

constexpr int BAUD_RATE_LOW = 38400;
constexpr int BAUD_RATE_HIGH = 115200;

struct LoaderSettings {
  int portNumber = 1;       // 1..4, meaning COM1..COM4
  int baudRate = 115200;    // 38400 or 115200
  char downloadMode = 's';  // 's' save or 'f' fast (RAM loader only)
  bool dirty = false;       // the file must be rewritten; never cleared
  bool verbose = false;     // -I: connection time and trace; not stored
  // --port=DEVICE: the device of this run in place of COM<portNumber>; not
  // stored.
  std::optional<std::string> device{};
};

// Where a run's settings file is kept, and which of its notices the run has
// shown. Made by ReadSettings, used by every WriteSettings of the run.
struct SettingsStore {
  SettingsFile file;
  bool withDownloadMode = false;  // the file holds a MODE line (RAM loader)
  // A write that failed once fails again after the connection: its notice
  // is shown once.
  std::set<std::string> noticesShown;
  // --settings=none: nothing is read or written, and no notice says so.
  bool keptNowhere = false;
};

// Forms the settings places from the executable's path as started, chooses
// the run's settings file among them (ChooseSettingsFile), then reads it
// into settings and validates it, at most its first SETTINGS_TEXT_LIMIT
// bytes. Never ends the process: a file that is missing, unreadable, not a
// regular file or faulty (or places that cannot be formed) leaves initial
// values where needed and sets the dirty flag. withDownloadMode: the file
// has a MODE line (RAM loader). Returns where the file is kept, for
// WriteSettings.
SettingsStore ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                           LoaderSettings& settings);

// As ReadSettings, from the file that --settings named (read and written
// there, its folder never made), or from none at all for --settings=none
// (initial values, nothing written).
SettingsStore ReadNamedSettings(const std::optional<std::string>& path, bool withDownloadMode,
                                LoaderSettings& settings);

// Replaces the whole run's settings file with the current values (in the
// user's folder, the folder made when missing), at once: a reader, another
// loader's run included, finds the old file or the new one, whole
// (ReplaceRegularFile). Anything but a regular file, and a file this user
// may not write, is never replaced. When the file cannot be replaced the run
// goes on; a one-line notice, shown once per run, says that the settings
// were not saved. So it does when the file is another of the run's files
// (a lane file, the program itself, the wire transcript).
void WriteSettings(SettingsStore& store, const LoaderSettings& settings,
                   const run::RunFiles& files);

}  // namespace frontend
