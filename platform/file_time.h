#pragma once
// A file's last-modification time in local time.

#include <ctime>
#include <string>

namespace platform {

enum class FileTimeStatus {
  Read,               // local holds the time
  CannotOpen,         // the file cannot be opened for reading (POSIX: or is no regular file)
  CannotQueryStatus,  // it opened, but its status cannot be read
  CannotConvert,      // the platform's calendar cannot render the time (before 1970 on some)
};

struct LocalFileTime {
  FileTimeStatus status = FileTimeStatus::CannotOpen;
  std::tm local{};  // tm_year counts from 1900, tm_mon from 0, as in <ctime>
};

// Opens the file read-only through a low-level handle (nothing is read from
// it), queries its status and converts its last-modification time to local
// time (the TZ rules of the process). The handle is closed again.
LocalFileTime ReadLocalModificationTime(const std::string& path);

}  // namespace platform
