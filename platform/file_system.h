#pragma once
// The few file-system questions the front end asks: does a file exist, where
// are we, what does an environment variable say, and which file a name means
// on a file system that tells upper from lower case.

#include <optional>
#include <string>

// The rules by which this platform's paths are formed (see
// frontend/settings_path.h).
enum class PathStyle { Windows, Posix };
PathStyle HostPathStyle();

// True when the path names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// The absolute path of the current directory; empty when it cannot be told.
std::string CurrentDirectory();

// The variable's value, or nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// When nothing exists under the path as given, the one existing path that
// equals it when upper and lower case are not told apart (ASCII letters,
// each directory step matched on its own). nullopt when the path exists as
// given, when nothing matches, or when a step matches more than one entry.
// Always nullopt where the file system itself ignores case (Windows).
std::optional<std::string> FindPathIgnoringCase(const std::string& path);
