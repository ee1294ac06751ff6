#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_time.h"

namespace platform {

LocalFileTime ReadLocalModificationTime(const std::string& path) {
  LocalFileTime result;
  // A FIFO would hold up the open until a writer came: not waited for, and
  // like any file but a regular one it cannot be a program's lane file.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (handle < 0) return result;
  struct stat status {};
  if (::fstat(handle, &status) != 0) {
    result.status = FileTimeStatus::CannotQueryStatus;
  } else if (!S_ISREG(status.st_mode)) {
    result.status = FileTimeStatus::CannotOpen;
  } else {
    const std::time_t modified = status.st_mtime;
    result.status = ::localtime_r(&modified, &result.local) != nullptr
                        ? FileTimeStatus::Read
                        : FileTimeStatus::CannotConvert;
  }
  ::close(handle);  // opened read-only and nothing read: closing cannot lose anything
  return result;
}

}  // namespace platform
