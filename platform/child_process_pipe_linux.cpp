/*
 * A single pipe2 call creates both ends already close-on-exec, leaving no gap for another thread's
 * spawn.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/child_process_pipe.h"

namespace platform {

bool OpenPipeClosedOnExec(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

}  // namespace platform
