#pragma once
// The few file-system questions the front end asks: does a file exist, where
// are we, what does an environment variable say, and which file a name means
// on a file system that tells upper from lower case; and the reading and
// writing of the small files it keeps, which must be regular files: a FIFO,
// a device or a directory under such a name is refused at once, never waited
// on (opening a FIFO for reading would wait for a writer, and a device such
// as /dev/zero never ends).
//
// Every file the programs write is opened by the rules of one place, here:
// a regular file or a new one, opened without waiting; and, on POSIX, a
// symbolic link in a sticky folder that everyone may write (the system's
// temporary folder) is followed only when it belongs to this process's user
// or to the folder's owner, as Linux's protected_symlinks rule has it, so
// that a link another user planted there never makes a root run write over
// the file it points at. Windows has no such links to fear. On Windows a
// path may separate its steps with "\", "/" or both, as the system does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The rules by which this platform's paths are formed (see
// frontend/settings_path.h).
enum class PathStyle { Windows, Posix };
PathStyle HostPathStyle();

// True when the path names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);

// True when anything at all stands under the path (a dangling link too).
bool PathExists(const std::string& path);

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

// A file as the file system knows it, whatever name or link reaches it:
// its device and inode on POSIX, its volume and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file the path names, links followed; nullopt when there is none.
std::optional<FileIdentity> IdentityOfFile(const std::string& path);
// The file an open stream reads or writes; nullopt when it cannot be told.
std::optional<FileIdentity> IdentityOfOpenFile(std::FILE* stream);
// This process's own executable; nullopt where it cannot be told.
std::optional<FileIdentity> IdentityOfRunningProgram();

// A file that a write must never land on, and what it is, as the refusal
// says it ("this run's settings file").
struct KeptFile {
  FileIdentity identity;
  std::string what;
};

// A file opened for writing, or why it was not.
struct FileForWriting {
  std::FILE* stream = nullptr;  // raw bytes, fully buffered; nullptr when refused
  std::string refusal;          // why, when refused: "not a regular file", the system's text...
};

// Opens the file for writing from its start, created when missing (mode 0666
// less the umask) and emptied only once it is known to be a regular file
// that is none of the kept ones. Never waits: a FIFO, a device or a folder
// under the name is refused without being opened for good, and so is a link
// that the rule above does not follow; nothing is changed then.
FileForWriting CreateFileForWriting(const std::string& path, std::span<const KeptFile> kept = {});

// Replaces the file with one holding exactly these bytes, so that a reader
// sees the old file or the new one, whole, and never anything between: the
// bytes go to a new file in the same folder (on POSIX ".NAME.<number>",
// NAME cut short where the folder's limit on a name's length calls for it;
// on Windows "c6xXXXX.tmp"), which then takes the name (the old file's mode,
// and where this process may set it its owner, kept; on Windows its
// attributes and access rights). Signals wait meanwhile, so that no
// half-made file is left behind. False, with why when asked, when the
// folder cannot take a new file, when anything but a regular file stands
// under the name, when the old file cannot be written by this process's
// user, when the link rule above refuses the path, or when a step fails:
// the old file is then left as it was.
bool ReplaceRegularFile(const std::string& path, const std::string& bytes,
                        std::string* why = nullptr);

// A file written from its start beside the one it is to replace, which
// takes that one's place only at Commit(), as ReplaceRegularFile puts its
// bytes in place: a run that fails or ends before leaves the old file as it
// was (and the links to it, hard links included, keep the old content). The
// new file lies in the folder of the path's final target (its links
// followed) with the old file's mode and, where this process may set it, its
// owner. Refused, with nothing made, where CreateFileForWriting refuses (a
// kept file under any name, no regular file, a link the rule above does not
// follow) or ReplaceRegularFile does (an old file this process's user may
// not write, a folder that takes no new file).
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& path, std::span<const KeptFile> kept = {});
  // Without a Commit(), the new file is closed and removed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The new file as raw bytes, fully buffered; nullptr when refused.
  std::FILE* Stream() const { return stream; }
  // Why it was refused: "not a regular file", "it is ...", the system's text.
  const std::string& Refusal() const { return refusal; }
  // Closes the stream and gives the new file the path's place. False, with
  // the system's text in why, when the close or the move fails: the new file
  // is removed then and the old one left.
  bool Commit(std::string& why);

 private:
  std::FILE* stream = nullptr;
  std::string refusal;
  std::string temporary;  // the new file's own name while it is ours to remove
  std::string target;     // the name it takes
};

// True when a new file can be made in the folder that holds path (tried: a
// file is made there and removed at once, so that access rights, read-only
// mounts and administrators are all answered as a write would find them).
bool FolderOfFileTakesNewFiles(const std::string& path);

// Creates each missing folder of the path, on POSIX readable only by its
// owner (mode 0700). True when the path is a folder afterwards.
bool CreatePrivateFolders(const std::string& path);

}  // namespace platform
