#include "platform/file_system.h"

namespace platform {

std::optional<FileIdentity> IdentityOfRunningProgram() {
  // Linux names the executable here whatever the program was started as.
  return IdentityOfFile("/proc/self/exe");
}

}  // namespace platform
