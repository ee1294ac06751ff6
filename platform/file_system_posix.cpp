#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace {

// What ReadRegularFile reads at a time.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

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

// Opens the path only when it is a regular file. The look before the open
// keeps devices from being opened at all (opening a serial device raises its
// lines); O_NONBLOCK keeps a FIFO put there in between from holding up the
// open, and the look at what was opened settles it. -1 when refused.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return -1;
  const int file = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (file < 0) return -1;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(file);  // nothing read or written yet
    return -1;
  }
  return file;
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

bool IsWritableRegularFile(const std::string& path) {
  const int file = OpenRegularFile(path, O_WRONLY);
  if (file < 0) return false;
  ::close(file);  // nothing written
  return true;
}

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
  const int file = OpenRegularFile(path, O_RDONLY);
  if (file < 0) return nullptr;
  // A regular file never blocks; the flag goes so that the stream is an
  // ordinary one.
  const int flags = ::fcntl(file, F_GETFL);
  std::FILE* stream = flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0
                          ? ::fdopen(file, "rb")
                          : nullptr;
  if (stream == nullptr) ::close(file);
  return stream;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  const int file = OpenRegularFile(path, O_RDONLY);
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

bool WriteRegularFile(const std::string& path, const std::string& bytes) {
  // Truncated only once it is known to be a regular file.
  const int file = OpenRegularFile(path, O_WRONLY | O_CREAT, 0666);
  if (file < 0) return false;
  const bool written = ::ftruncate(file, 0) == 0 && WriteAll(file, bytes);
  return ::close(file) == 0 && written;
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
