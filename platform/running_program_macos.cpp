#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace platform {

std::optional<FileIdentity> IdentityOfRunningProgram() {
  // The path the executable was started by (through links, perhaps
  // relative); the file it reaches is the program. A buffer too small is
  // answered with the size needed.
  std::uint32_t size = 1024;
  std::vector<char> path(size);
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    path.resize(size);
    if (_NSGetExecutablePath(path.data(), &size) != 0) return std::nullopt;
  }
  return IdentityOfFile(path.data());
}

}  // namespace platform
