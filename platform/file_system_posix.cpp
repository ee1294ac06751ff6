#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace platform {

namespace {

// What ReadRegularFile reads at a time.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// Links followed within links before a path counts as a loop, as the kernel
// counts them.
constexpr int MOST_NESTED_LINKS = 40;
// Names tried for a new file in a folder before it counts as taking none.
constexpr int NEW_FILE_ATTEMPTS = 16;
constexpr char NOT_REGULAR[] = "not a regular file";
constexpr char UNTRUSTED_LINK[] =
    "a symbolic link in a folder shared by all users, owned by another user";

bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The one entry of the directory whose name equals name ignoring case.
std::optional<std::string> OnlyEntryIgnoringCase(const std::string& directory,
                                                 const std::string& name) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return std::nullopt;
  std::optional<std::string> match;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string entryName = entry->d_name;
    if (!EqualIgnoringCase(entryName, name)) continue;
    if (match) return std::nullopt;  // two candidates: which one was meant is not ours to guess
    match = entryName;
  }
  return match;
}

// A file descriptor opened by OpenRegularFile, or why not.
struct Opened {
  int file = -1;
  std::string refusal;
};

std::string SystemText() { return std::strerror(errno); }

// Opens the path only when it is a regular file. The look before the open
// keeps devices from being opened at all (opening a serial device raises its
// lines); O_NONBLOCK keeps a FIFO put there in between from holding up the
// open, and the look at what was opened settles it. The descriptor keeps
// O_NONBLOCK, which means nothing to a regular file.
Opened OpenRegularFile(const std::string& path, int flags, mode_t mode = 0) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return {-1, NOT_REGULAR};
  const int file = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (file < 0) return {-1, SystemText()};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);  // nothing read or written yet
    return {-1, NOT_REGULAR};
  }
  return {file, {}};
}

// The path without the slashes that end it ("/" stays).
std::string WithoutFinalSlashes(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// The folder a path's last step lies in, as the path names it.
std::string FolderOf(const std::string& path) {
  const std::string trimmed = WithoutFinalSlashes(path);
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : trimmed.substr(0, slash);
}

std::string LastStep(const std::string& path) {
  const std::string trimmed = WithoutFinalSlashes(path);
  return trimmed.substr(trimmed.rfind('/') + 1);
}

// What a link stands for, as a path from where the link's own path starts.
std::optional<std::string> LinkTarget(const std::string& link) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string target(buffer.data(), static_cast<std::size_t>(length));
      if (!target.empty() && target.front() == '/') return target;
      return FolderOf(link) + "/" + target;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The protected_symlinks rule: in a sticky folder that everyone may write, a
// link is followed only when it belongs to this process's user or to the
// folder's owner.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid;
}

// True when every link on the way to the path, and on the way to what each
// link stands for, may be followed. Each step is looked at as the path names
// it, so the kernel resolves the steps before it as the open will.
bool LinksMayBeFollowed(const std::string& path, int depth = 0) {
  if (depth > MOST_NESTED_LINKS) return true;  // a loop: the open itself fails with ELOOP
  for (std::size_t end = path.find_first_not_of('/'); end != std::string::npos;) {
    end = path.find('/', end);
    const std::string step = path.substr(0, end);
    struct stat status {};
    if (::lstat(step.c_str(), &status) != 0) return true;  // nothing further to follow
    if (S_ISLNK(status.st_mode)) {
      if (!MayFollow(step, status)) return false;
      const auto target = LinkTarget(step);
      if (!target || !LinksMayBeFollowed(*target, depth + 1)) return false;
    }
    if (end != std::string::npos) end = path.find_first_not_of('/', end);
  }
  return true;
}

// The file the path's last step stands for once its own links are
// followed: the name that a replacement must take. nullopt for a loop.
std::optional<std::string> FinalTarget(std::string path) {
  for (int depth = 0; depth <= MOST_NESTED_LINKS; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    const auto target = LinkTarget(path);
    if (!target) return std::nullopt;
    path = *target;
  }
  return std::nullopt;
}

// A regular file opened with O_NONBLOCK (so that a FIFO under its name never
// held the open up) never blocks: the flag goes, so that its stream is an
// ordinary one. False when it cannot be cleared.
bool BlockingAgain(int file) {
  const int flags = ::fcntl(file, F_GETFL);
  return flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool IsLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Holds back the signals that end a process (their handlers too) for the
// life of the object: what they do happens once it is gone.
class SignalsHeldBack {
 public:
  SignalsHeldBack() {
    sigset_t all;
    sigfillset(&all);
    // Faults of the program itself must still end it at once.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
      sigdelset(&all, fault);
    held = ::pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  }
  ~SignalsHeldBack() {
    if (held)
      (void)::pthread_sigmask(SIG_SETMASK, &before, nullptr);  // cannot fail: a mask it gave
  }
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t before{};
  bool held = false;
};

// The longest name of one step that the folder takes, in bytes.
std::size_t LongestNameIn(const std::string& folder) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;  // -1: no limit told
}

// The start of base that leaves room bytes or fewer, never cut inside a
// UTF-8 character (macOS refuses a name that is no valid UTF-8).
std::string StartOf(const std::string& base, std::size_t room) {
  if (base.size() <= room) return base;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
  return base.substr(0, end);
}

// A new file in the folder (mode 0666 less the umask), named "." + base +
// "." + a random number, so that whoever finds one left by a power cut knows
// whose it is; the borrowed base is cut short where the whole name would
// pass the folder's limit, so that wherever base itself fits, so does the
// new name. -1 when none can be made. O_EXCL: a name someone else took, a
// link included, is never opened.
int CreateFileInFolder(const std::string& folder, const std::string& base, std::string& made) {
  const std::size_t longest = LongestNameIn(folder);
  std::random_device seed;
  for (int attempt = 0; attempt < NEW_FILE_ATTEMPTS; ++attempt) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of the
    // same text joined with operator+ in an optimised build.
    std::string unique = ".";
    unique += std::to_string(seed());
    unique += std::to_string(seed());
    const std::size_t room = longest > unique.size() + 1 ? longest - unique.size() - 1 : 0;
    std::string name = folder;
    name += "/.";
    name += StartOf(base, room);
    name += unique;
    const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (file >= 0) {
      made = name;
      return file;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Why a file that is one of the kept ones is refused; empty when it is none.
std::string KeptRefusal(const struct stat& status, std::span<const KeptFile> kept) {
  for (const KeptFile& file : kept)
    if (file.identity == IdentityOf(status)) return "it is " + file.what;
  return {};
}

void Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
}

// The file a new one is to replace: where the new one goes and what stands
// there now, or why it may not be replaced.
struct FileToReplace {
  std::string target;              // the path's final target: the name the new file takes
  std::optional<struct stat> old;  // the file standing there, when there is one
  std::string refusal;             // empty when it may be replaced
};

FileToReplace LookAtFileToReplace(const std::string& path, std::span<const KeptFile> kept) {
  if (!LinksMayBeFollowed(path)) return {{}, {}, UNTRUSTED_LINK};
  // Through a link the file it points at is replaced, not the link.
  const auto target = FinalTarget(path);
  if (!target) return {{}, {}, std::strerror(ELOOP)};
  struct stat old {};
  if (::stat(target->c_str(), &old) != 0) return {*target, std::nullopt, {}};
  // Looked at before the open: the open itself may fail for a kept file (a
  // running executable) with a reason that would say less.
  if (std::string refusal = KeptRefusal(old, kept); !refusal.empty())
    return {*target, old, refusal};
  const Opened writable = OpenRegularFile(*target, O_WRONLY);
  if (writable.file < 0) return {*target, old, writable.refusal};
  ::close(writable.file);  // only a look: nothing written
  return {*target, old, {}};
}

// The new file beside the target (see CreateFileInFolder), its name in made:
// it belongs to this process's user unless it may give it to the old one's
// owner (root may), and either way it can be read as the old one was. -1,
// with nothing left behind and errno saying why, when it cannot be made.
int CreateReplacementFile(const FileToReplace& replaced, std::string& made) {
  const int file = CreateFileInFolder(FolderOf(replaced.target), LastStep(replaced.target), made);
  if (file < 0 || !replaced.old) return file;
  const struct stat& old = *replaced.old;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    [[maybe_unused]] const int ownerKept = ::fchown(file, old.st_uid, old.st_gid);
  }
  if (::fchmod(file, old.st_mode & 07777) == 0) return file;
  const int error = errno;
  ::close(file);
  ::unlink(made.c_str());
  errno = error;
  return -1;
}

bool WriteAll(int file, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

PathStyle HostPathStyle() { return PathStyle::Posix; }

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool PathExists(const std::string& path) { return Exists(path); }

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> FindPathIgnoringCase(const std::string& path) {
  if (path.empty() || Exists(path)) return std::nullopt;
  std::string resolved = path.front() == '/' ? "/" : "";
  std::size_t stepStart = 0;
  while (stepStart < path.size()) {
    std::size_t stepEnd = path.find('/', stepStart);
    if (stepEnd == std::string::npos) stepEnd = path.size();
    const std::string step = path.substr(stepStart, stepEnd - stepStart);
    stepStart = stepEnd + 1;
    if (step.empty()) continue;
    std::string candidate = resolved + step;
    if (!Exists(candidate)) {
      const auto entry = OnlyEntryIgnoringCase(resolved.empty() ? "." : resolved, step);
      if (!entry) return std::nullopt;
      candidate = resolved + *entry;
    }
    resolved = candidate;
    if (stepStart < path.size()) resolved += '/';
  }
  return resolved;
}

std::FILE* OpenRegularFileForReading(const std::string& path) {
  const int file = OpenRegularFile(path, O_RDONLY).file;
  if (file < 0) return nullptr;
  std::FILE* stream = BlockingAgain(file) ? ::fdopen(file, "rb") : nullptr;
  if (stream == nullptr) ::close(file);
  return stream;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  const int file = OpenRegularFile(path, O_RDONLY).file;
  if (file < 0) return std::nullopt;
  // Grown as it is read: the limit may be far above what the file holds.
  std::string bytes;
  std::array<char, READ_CHUNK_BYTES> chunk;
  bool failed = false;
  while (bytes.size() < maxBytes) {
    const ssize_t count =
        ::read(file, chunk.data(), std::min(chunk.size(), maxBytes - bytes.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failed = true;
    if (count <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  }
  ::close(file);  // read-only: closing cannot lose anything
  if (failed) return std::nullopt;
  return bytes;
}

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

std::optional<FileIdentity> IdentityOfOpenFile(std::FILE* stream) {
  struct stat status {};
  if (stream == nullptr || ::fstat(::fileno(stream), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

FileForWriting CreateFileForWriting(const std::string& path, std::span<const KeptFile> kept) {
  if (!LinksMayBeFollowed(path)) return {nullptr, UNTRUSTED_LINK};
  // Looked at before the open too, since the open itself may fail for a
  // kept file (a running executable) with a reason that would say less.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !KeptRefusal(status, kept).empty())
    return {nullptr, KeptRefusal(status, kept)};
  // A last step that was no link when looked at must not turn into one
  // before the open.
  const int noLink = IsLink(path) ? 0 : O_NOFOLLOW;
  const Opened opened = OpenRegularFile(path, O_WRONLY | O_CREAT | noLink, 0666);
  if (opened.file < 0) return {nullptr, opened.refusal};
  std::string refusal =
      ::fstat(opened.file, &status) == 0 ? KeptRefusal(status, kept) : SystemText();
  // A file that is empty already (a new one) is not emptied again: on ext4 a
  // file cut to nothing and written anew is given its blocks at its close.
  if (refusal.empty() &&
      (!BlockingAgain(opened.file) || (status.st_size != 0 && ::ftruncate(opened.file, 0) != 0)))
    refusal = SystemText();
  std::FILE* stream = refusal.empty() ? ::fdopen(opened.file, "wb") : nullptr;
  if (stream == nullptr) {
    if (refusal.empty()) refusal = SystemText();
    ::close(opened.file);  // nothing written
    return {nullptr, refusal};
  }
  return {stream, {}};
}

bool ReplaceRegularFile(const std::string& path, const std::string& bytes, std::string* why) {
  const FileToReplace replaced = LookAtFileToReplace(path, {});
  if (!replaced.refusal.empty()) {
    Refuse(why, replaced.refusal);
    return false;
  }
  const SignalsHeldBack heldBack;
  std::string temporary;
  const int file = CreateReplacementFile(replaced, temporary);
  if (file < 0) {
    Refuse(why, SystemText());
    return false;
  }
  bool done = WriteAll(file, bytes) && ::fsync(file) == 0;
  done = ::close(file) == 0 && done;
  done = done && ::rename(temporary.c_str(), replaced.target.c_str()) == 0;
  if (!done) {
    Refuse(why, SystemText());
    ::unlink(temporary.c_str());  // not renamed: still ours to remove
  }
  return done;
}

FileReplacement::FileReplacement(const std::string& path, std::span<const KeptFile> kept) {
  const FileToReplace replaced = LookAtFileToReplace(path, kept);
  if (!replaced.refusal.empty()) {
    refusal = replaced.refusal;
    return;
  }
  const int file = CreateReplacementFile(replaced, temporary);
  if (file < 0) {
    refusal = SystemText();
    return;
  }
  stream = ::fdopen(file, "wb");
  if (stream == nullptr) {
    refusal = SystemText();
    ::close(file);
    ::unlink(temporary.c_str());
    temporary.clear();
    return;
  }
  target = replaced.target;
}

FileReplacement::~FileReplacement() {
  if (stream != nullptr) std::fclose(stream);
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

bool FileReplacement::Commit(std::string& why) {
  if (stream == nullptr) {
    why = refusal;
    return false;
  }
  // No fsync, unlike ReplaceRegularFile's small files: a file of hundreds of
  // megabytes need not reach the disk before it takes the name, which would
  // hold the run up for as long as the disk takes to write it all.
  const bool closed = std::fclose(std::exchange(stream, nullptr)) == 0;
  if (!closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    why = SystemText();
    return false;  // the destructor removes the new file
  }
  temporary.clear();
  return true;
}

bool FolderOfFileTakesNewFiles(const std::string& path) {
  const std::string target = FinalTarget(path).value_or(path);
  const SignalsHeldBack heldBack;
  std::string made;
  const int file = CreateFileInFolder(FolderOf(target), LastStep(target), made);
  if (file < 0) return false;
  ::close(file);
  return ::unlink(made.c_str()) == 0;
}

bool CreatePrivateFolders(const std::string& path) {
  // Steps that exist already, or that this process may not create but that
  // exist (such as /home), fail harmlessly; the last look decides.
  for (std::size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1))
    ::mkdir(path.substr(0, end).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace platform
