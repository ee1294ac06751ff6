#pragma once
// The few file-system questions the front end asks: does a file exist, where
// are we, what does an environment variable say, and which file a name means
// on a file system that tells upper from lower case; and the reading and
// writing of the small files it keeps, which must be regular files: a FIFO,
// a device or a directory under such a name is refused at once, never waited
// on (opening a FIFO for reading would wait for a writer, and a device such
// as /dev/zero never ends).

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

// The rules by which this platform's paths are formed (see
// frontend/settings_path.h).
enum class PathStyle { Windows, Posix };
PathStyle HostPathStyle();

// True when the path names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// True when anything at all stands under the path (a dangling link too).
bool PathExists(const std::string& path);

// True when the path names a regular file that this process may open for
// writing. Looks only: the file is opened without truncation and closed.
bool IsWritableRegularFile(const std::string& path);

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

// The regular file opened for reading as raw bytes; nullptr when it cannot
// be opened or is not a regular file.
std::FILE* OpenRegularFileForReading(const std::string& path);

// At most maxBytes from the start of the regular file; nullopt when it cannot
// be opened, is not a regular file, or a read fails.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

// Makes the file hold exactly these bytes, creating it when it is missing.
// False when anything but a regular file stands under the path (nothing is
// then changed) or any step fails (the file may then be incomplete).
bool WriteRegularFile(const std::string& path, const std::string& bytes);

// Creates each missing folder of the path, on POSIX readable only by its
// owner (mode 0700). True when the path is a folder afterwards.
bool CreatePrivateFolders(const std::string& path);
