#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/system_error_text.h"

namespace platform {

namespace {

// What ReadRegularFile reads at a time.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// A name that means a device (CON, COM1, NUL), a pipe or a folder.
constexpr char NOT_REGULAR[] = "not a regular file";
// The prefix of a new file in a folder (GetTempFileName takes three letters):
// its name is the prefix, four hex digits and ".tmp", 11 characters that
// borrow nothing from the file's own name, so that it fits in any folder
// where that name does (a step may hold 255).
constexpr char NEW_FILE_PREFIX[] = "c6x";
// A reader that opened the old file without sharing its deletion holds up
// the replacement: tried again this often, this far apart, before it fails.
constexpr int REPLACE_TRIES = 50;
constexpr DWORD REPLACE_RETRY_MS = 10;

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens the path only when it is a file on a disk: a name that means a
// device (CON, COM1, NUL and the like) or a pipe is closed again at once.
// CreateFile itself refuses folders. INVALID_HANDLE_VALUE when refused.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD disposition) {
  // Shared for deletion too, so that a reader never holds up a replacement.
  const HANDLE file =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);            // nothing read or written yet
    SetLastError(ERROR_SUCCESS);  // no failure of the system: not a file
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

std::string LastErrorText() { return SystemErrorText(static_cast<int>(GetLastError())); }

std::optional<FileIdentity> IdentityOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// The path as Windows itself resolves it: absolute, each "/" turned into a
// backslash, "." and ".." steps gone. ReplaceFile needs it so: given a path whose
// last separator is a "/", wine's fails with "Directory name invalid", and
// the new file beside it must lie in the same folder however the path
// spells it. The path as given when the system cannot resolve it.
std::string FullPath(const std::string& path) {
  const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::vector<char> full(needed);
  const DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  return std::string(full.data(), length);
}

// The folder that holds the path's last step, as the path names it, with its
// final separator, so that a file at the top of a drive keeps its folder.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator + 1);
}

// A new empty file in the folder, its name in made; false when none can be made.
bool CreateFileInFolder(const std::string& folder, std::string& made) {
  std::vector<char> name(MAX_PATH + 1);
  if (GetTempFileNameA(folder.c_str(), NEW_FILE_PREFIX, 0, name.data()) == 0) return false;
  made = name.data();
  return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool complete =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && FlushFileBuffers(file);
  return CloseHandle(file) && complete;
}

// The new file takes the name: ReplaceFile keeps the old file's attributes
// and access rights; with no old file, a rename.
bool TakeName(const std::string& replacement, const std::string& path, bool replacing) {
  for (int attempt = 0; attempt < REPLACE_TRIES; ++attempt) {
    if (replacing ? ReplaceFileA(path.c_str(), replacement.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                  : MoveFileExA(replacement.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
        error != ERROR_UNABLE_TO_REMOVE_REPLACED)
      return false;
    Sleep(REPLACE_RETRY_MS);
  }
  return false;
}

constexpr char CANNOT_MAKE_STREAM[] = "cannot make a stream of the file";

// A stream of the file's raw bytes (access _O_RDONLY or _O_WRONLY, mode "rb"
// or "wb"), which then owns the file; nullptr, with the file closed, when
// none can be made.
std::FILE* StreamOfFile(HANDLE file, int access, const char* mode) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), access | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, mode);
  if (stream == nullptr) _close(descriptor);  // closes the handle too
  return stream;
}

std::FILE* WritingStream(HANDLE file) { return StreamOfFile(file, _O_WRONLY, "wb"); }

void Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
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
  return StreamOfFile(file, _O_RDONLY, "rb");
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

std::optional<FileIdentity> IdentityOfFile(const std::string& path) {
  // No access asked for: a look at the file, which FILE_FLAG_BACKUP_SEMANTICS
  // lets reach folders too.
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = IdentityOfHandle(file);
  CloseHandle(file);
  return identity;
}

std::optional<FileIdentity> IdentityOfOpenFile(std::FILE* stream) {
  if (stream == nullptr) return std::nullopt;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return std::nullopt;
  return IdentityOfHandle(reinterpret_cast<HANDLE>(handle));
}

std::optional<FileIdentity> IdentityOfRunningProgram() {
  std::vector<char> name(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::nullopt;
    if (length < name.size()) return IdentityOfFile(std::string(name.data(), length));
    name.resize(name.size() * 2);
  }
}

std::string KeptRefusal(const std::optional<FileIdentity>& identity,
                        std::span<const KeptFile> kept) {
  for (const KeptFile& keptFile : kept)
    if (identity == keptFile.identity) return "it is " + keptFile.what;
  return {};
}

FileForWriting CreateFileForWriting(const std::string& path, std::span<const KeptFile> kept) {
  if (IsFolder(path)) return {nullptr, NOT_REGULAR};
  // Looked at before the open too: a running executable cannot be opened
  // for writing, with a reason that would say less.
  if (const auto identity = IdentityOfFile(path); identity && !KeptRefusal(identity, kept).empty())
    return {nullptr, KeptRefusal(identity, kept)};
  // OPEN_ALWAYS, not CREATE_ALWAYS: nothing is cut short before the file is
  // known to be a disk file that is none of the kept ones.
  const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {nullptr,
            error == ERROR_SUCCESS ? NOT_REGULAR : SystemErrorText(static_cast<int>(error))};
  }
  std::string refusal = KeptRefusal(IdentityOfHandle(file), kept);
  // A file that is empty already (a new one) is not emptied again.
  LARGE_INTEGER size{};
  if (refusal.empty() &&
      (!GetFileSizeEx(file, &size) || (size.QuadPart != 0 && !SetEndOfFile(file))))
    refusal = LastErrorText();
  if (!refusal.empty()) {
    CloseHandle(file);  // nothing written
    return {nullptr, refusal};
  }
  std::FILE* stream = WritingStream(file);
  if (stream == nullptr) return {nullptr, CANNOT_MAKE_STREAM};
  return {stream, {}};
}

namespace {

// Why the file under the path (a full one) may not be replaced by a new one;
// empty when it may.
std::string ReplacementRefusal(const std::string& path, std::span<const KeptFile> kept) {
  if (!PathExists(path)) return {};
  // IsRegularFile first: OPEN_EXISTING would open a device too.
  if (!IsRegularFile(path)) return NOT_REGULAR;
  if (std::string refusal = KeptRefusal(IdentityOfFile(path), kept); !refusal.empty())
    return refusal;
  // Only a look whether this user may write it: nothing is written.
  const HANDLE old = OpenDiskFile(path, GENERIC_WRITE, OPEN_EXISTING);
  if (old == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SUCCESS ? NOT_REGULAR : LastErrorText();
  CloseHandle(old);
  return {};
}

}  // namespace

bool ReplaceRegularFile(const std::string& given, const std::string& bytes, std::string* why) {
  const std::string path = FullPath(given);
  if (const std::string refusal = ReplacementRefusal(path, {}); !refusal.empty()) {
    Refuse(why, refusal);
    return false;
  }
  const bool replacing = PathExists(path);
  std::string replacement;
  if (!CreateFileInFolder(FolderOf(path), replacement)) {
    Refuse(why, LastErrorText());
    return false;
  }
  if (WriteWhole(replacement, bytes) && TakeName(replacement, path, replacing)) return true;
  Refuse(why, LastErrorText());
  DeleteFileA(replacement.c_str());  // not renamed: still ours to remove
  return false;
}

FileReplacement::FileReplacement(const std::string& given, std::span<const KeptFile> kept) {
  const std::string path = FullPath(given);
  refusal = ReplacementRefusal(path, kept);
  if (!refusal.empty()) return;
  std::string made;
  if (!CreateFileInFolder(FolderOf(path), made)) {
    refusal = LastErrorText();
    return;
  }
  const HANDLE file = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  stream = file == INVALID_HANDLE_VALUE ? nullptr : WritingStream(file);
  if (stream == nullptr) {
    refusal = file == INVALID_HANDLE_VALUE ? LastErrorText() : CANNOT_MAKE_STREAM;
    DeleteFileA(made.c_str());
    return;
  }
  temporary = made;
  target = path;
}

FileReplacement::~FileReplacement() {
  if (stream != nullptr) std::fclose(stream);
  if (!temporary.empty()) DeleteFileA(temporary.c_str());
}

bool FileReplacement::Commit(std::string& why) {
  if (stream == nullptr) {
    why = refusal;
    return false;
  }
  // No FlushFileBuffers, unlike ReplaceRegularFile's small files: a file of
  // hundreds of megabytes need not reach the disk before it takes the name,
  // which would hold the run up for as long as the disk takes to write it.
  if (std::fclose(std::exchange(stream, nullptr)) != 0) {
    why = std::strerror(errno);
    return false;  // the destructor removes the new file
  }
  if (!TakeName(temporary, target, PathExists(target))) {
    why = LastErrorText();
    return false;
  }
  temporary.clear();
  return true;
}

bool FolderOfFileTakesNewFiles(const std::string& path) {
  std::string made;
  return CreateFileInFolder(FolderOf(FullPath(path)), made) && DeleteFileA(made.c_str());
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

}  // namespace platform
