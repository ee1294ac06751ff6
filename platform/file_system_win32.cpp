#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"

namespace {

// What ReadRegularFile reads at a time.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the path only when it is a file on a disk: a name that means a
// device (CON, COM1, NUL and the like) or a pipe is closed again at once.
// CreateFile itself refuses folders. INVALID_HANDLE_VALUE when refused.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);  // nothing read or written yet
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

PathStyle HostPathStyle() { return PathStyle::Windows; }

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsWritableRegularFile(const std::string& path) {
  if (!IsRegularFile(path)) return false;  // OPEN_EXISTING would open a device too
  const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);  // nothing written
  return true;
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

std::FILE* OpenRegularFileForReading(const std::string& path) {
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);  // closes the handle too
  return stream;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  // Grown as it is read: the limit may be far above what the file holds.
  std::string bytes;
  std::array<char, READ_CHUNK_BYTES> chunk;
  bool failed = false;
  while (bytes.size() < maxBytes) {
    DWORD count = 0;
    const auto want = static_cast<DWORD>(std::min(chunk.size(), maxBytes - bytes.size()));
    if (!ReadFile(file, chunk.data(), want, &count, nullptr)) {
      failed = true;
      break;
    }
    if (count == 0) break;
    bytes.append(chunk.data(), count);
  }
  CloseHandle(file);  // read-only: closing cannot lose anything
  if (failed) return std::nullopt;
  return bytes;
}

bool WriteRegularFile(const std::string& path, const std::string& bytes) {
  if (IsFolder(path)) return false;
  // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is cut short before the file is
  // known to be a disk file; its old end goes after the write.
  const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool complete =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && SetEndOfFile(file);
  return CloseHandle(file) && complete;
}

bool CreatePrivateFolders(const std::string& path) {
  // Steps that exist already (the drive, %APPDATA%) fail harmlessly; the
  // last look decides. The new folder inherits the parent's access rights,
  // which for %APPDATA% are the user's own.
  for (std::size_t end = path.find_first_of("\\/", 1); end != std::string::npos;
       end = path.find_first_of("\\/", end + 1))
    CreateDirectoryA(path.substr(0, end).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
  return IsFolder(path);
}
