#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/file_system.h"

PathStyle HostPathStyle() { return PathStyle::Windows; }

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string CurrentDirectory() {
  const DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return {};
  std::vector<char> buffer(needed);
  const DWORD length = GetCurrentDirectoryA(needed, buffer.data());
  if (length == 0 || length >= needed) return {};
  return std::string(buffer.data(), length);
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The file system ignores case itself: a name that does not open as given
// has no other spelling that would.
std::optional<std::string> FindPathIgnoringCase(const std::string&) { return std::nullopt; }
