#pragma once
// The arguments that begin with "--": options for scripts and job runners,
// beside the single-letter options of frontend/command_line.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

struct LongOptions {
  bool help = false;                        // --help
  bool version = false;                     // --version
  std::optional<std::string> device;        // --port=DEVICE
  bool settingsNamed = false;               // --settings=FILE or --settings=none given
  std::optional<std::string> settingsFile;  // its FILE; nullopt for none
  bool noKey = false;                       // --no-key
  std::optional<double> timeoutSeconds;     // --timeout=SECONDS, above 0
  std::optional<std::string> resultFile;    // --result=FILE
  bool listPorts = false;                   // --list-ports
  bool json = false;                        // --json, beside --list-ports only
};

// Takes the long options out of arguments (without the program's own path),
// leaving the other arguments in their order. A "--" word that is not one
// of them, or one with a bad value (a value for a switch, none or an empty
// one for --port, --settings and --result, anything but a number of seconds above 0
// for --timeout), is refused: one line naming it and the
// known long options, and the process ends with exit code 2. So is --json
// without --list-ports.
LongOptions TakeLongOptions(std::string_view program, std::vector<std::string>& arguments);

}  // namespace frontend
