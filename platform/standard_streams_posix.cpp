#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace platform {

bool OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower streams are open, so the lowest free descriptor is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened == stream) continue;
    if (opened < 0) return false;
    const bool moved = dup2(opened, stream) == stream;
    (void)close(opened);
    if (!moved) return false;
  }
  return true;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
