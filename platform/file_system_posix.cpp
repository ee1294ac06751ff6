#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace {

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

}  // namespace

PathStyle HostPathStyle() { return PathStyle::Posix; }

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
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
