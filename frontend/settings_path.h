#pragma once
// Where the settings file lies: beside the executable, named after it with
// the extension ".SET". The executable is found from its path as started
// (the program's first argument as the platform hands it over).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What the look-up of a bare program name may ask of the file system;
// injected so that the rules of both platforms can be tested anywhere.
struct FileLookup {
  std::function<bool(const std::string& path)> isFile;
  std::string currentDirectory;  // absolute
  std::string pathVariable;      // the PATH variable; empty when unset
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

// The settings path of this program by the rules of the platform it runs on.
std::optional<std::string> HostSettingsPath(std::string_view startedAs);
