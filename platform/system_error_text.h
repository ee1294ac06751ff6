#pragma once
// The system's own text for an error code, as one line without a final line
// break or full stop: strerror on POSIX, FormatMessage on Windows (one file
// per platform). For the reasons the line drivers give with a failure.

#include <string>

namespace platform {

std::string SystemErrorText(int errorCode);

}  // namespace platform
