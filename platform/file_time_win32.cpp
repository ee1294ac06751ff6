#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_time.h"

namespace platform {

LocalFileTime ReadLocalModificationTime(const std::string& path) {
  LocalFileTime result;
  const int handle = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (handle < 0) return result;
  struct __stat64 status {};
  if (_fstat64(handle, &status) != 0) {
    result.status = FileTimeStatus::CannotQueryStatus;
  } else {
    const __time64_t modified = status.st_mtime;
    // The C library cannot render times before 1970 and reports an error.
    result.status = _localtime64_s(&result.local, &modified) == 0 ? FileTimeStatus::Read
                                                                  : FileTimeStatus::CannotConvert;
  }
  _close(handle);  // opened read-only and nothing read: closing cannot lose anything
  return result;
}

}  // namespace platform
