#pragma once
// Where the settings file lies. Its home is beside the executable, named
// after it with the extension ".SET"; the executable is found from its path
// as started (the program's first argument as the platform hands it over).
// Where that folder cannot be written (an installed program), the file of
// the same name lies in the user's own folder for the loaders instead.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace frontend {

// What the look-ups may ask of the file system and the environment;
// injected so that the rules of both platforms can be tested anywhere.
struct FileLookup {
  std::function<bool(const std::string& path)> isFile;
  std::string currentDirectory;  // absolute
  std::string pathVariable;      // the PATH variable; empty when unset
  // Any other environment variable; nullopt when unset.
  std::function<std::optional<std::string>(const std::string& name)> variable =
      [](const std::string&) { return std::nullopt; };
};

// Windows rules. Started with a directory part: that path, with ".EXE"
// appended unless the exact text ".EXE" occurs in it. Started by bare name
// (a drive and an extension allowed): the file name with ".EXE", first in
// the current directory (giving its absolute path), then in each ";"-
// separated PATH entry (double quotes dropped, a backslash added unless the
// entry ends in "\", "/" or ":", candidates over 260 characters passed
// over). The settings path then replaces the file name's last "." and what
// follows with ".SET", or appends ".SET" when the file name holds no ".".
// nullopt when a bare name is found nowhere.
std::optional<std::string> WindowsSettingsPath(std::string_view startedAs,
                                               const FileLookup& lookup);

// POSIX rules. Started with a "/" anywhere: that path. Started by bare name:
// the name as given in each ":"-separated PATH entry in turn (an empty entry
// is the current directory), as the shell found it, then in the current
// directory. The settings path is the executable's path with ".SET"
// appended (/usr/local/bin/praxwen: /usr/local/bin/praxwen.SET).
// nullopt when a bare name is found nowhere.
std::optional<std::string> PosixSettingsPath(std::string_view startedAs, const FileLookup& lookup);

// The two places a settings file may lie.
struct SettingsPlaces {
  // Beside the executable; nullopt when the executable was not found.
  std::optional<std::string> besideExecutable{};
  // The user's folder for the loaders and the file of the same name in it;
  // nullopt when the environment names no such folder or the program's
  // name is empty.
  std::optional<std::string> userFolder{};
  std::optional<std::string> inUserFolder{};

  bool operator==(const SettingsPlaces&) const = default;
};

// Both places by the Windows rules: beside the executable as
// WindowsSettingsPath says, and %APPDATA%\c6x-loaders\<the same file name>.
// A bare name found nowhere still names the file: its name without
// extension, with ".SET".
SettingsPlaces WindowsSettingsPlaces(std::string_view startedAs, const FileLookup& lookup);

// Both places by the POSIX rules: beside the executable as PosixSettingsPath
// says, and <folder>/c6x-loaders/<the same file name>, where the folder is
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config. A bare
// name found nowhere still names the file: the name with ".SET".
SettingsPlaces PosixSettingsPlaces(std::string_view startedAs, const FileLookup& lookup);

// What choosing the settings file may ask of the file system; injected.
struct PlaceLookup {
  std::function<bool(const std::string& path)> exists;  // anything stands there
  std::function<bool(const std::string& path)> isRegularFile;
  // A new file can be made in the folder that holds the path.
  std::function<bool(const std::string& path)> folderTakesNewFiles;
};

// The settings file of a run: where it is read and where it is rewritten.
struct SettingsFile {
  std::optional<std::string> read{};   // nullopt: nothing to read, initial values
  std::optional<std::string> write{};  // nullopt: no place at all
  // The folder to make before the write: the user's folder for the loaders.
  std::optional<std::string> folderToMake{};

  bool operator==(const SettingsFile&) const = default;
};

// The run's settings file. Where the folder beside the executable takes new
// files and nothing but a regular file (or nothing) stands under the name
// there, the file beside the executable, read and rewritten there (created
// at the first write when missing), whatever the user's folder holds: each
// copy of a loader keeps its own settings. Elsewhere (an installed program)
// the file in the user's folder, written there; it is read once it exists,
// and until then the file beside the executable gives the first values when
// one stands there. Without a user's folder the write is tried beside the
// executable, where it fails with the notice.
SettingsFile ChooseSettingsFile(const SettingsPlaces& places, const PlaceLookup& lookup);

// The settings places of this program by the rules of the platform it runs
// on, and its settings file among them by its file system.
SettingsPlaces HostSettingsPlaces(std::string_view startedAs);
SettingsFile HostSettingsFile(const SettingsPlaces& places);

}  // namespace frontend
