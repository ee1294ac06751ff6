#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_process_pipe.h"

namespace platform {

// No pipe2 here: the flag is set right after, which a program started by
// another thread in between could miss; this process starts its children
// from one thread.
bool OpenPipeClosedOnExec(int ends[2]) {
  if (::pipe(ends) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      errno = error;
      return false;
    }
  }
  return true;
}

}  // namespace platform
