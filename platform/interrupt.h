#pragma once
// Ctrl-C, Ctrl-\, SIGTERM and a hang-up of the terminal (SIGINT, SIGQUIT,
// SIGTERM and SIGHUP on POSIX, the console's Ctrl-C and Ctrl-Break on Windows).
// The handler only notes the request: before the port is open the front end
// looks at it between its steps and ends the process with exit code 2; once the
// port is open the port operations look at it after every call to the line and
// end the run, so that flow control goes off, RTS drops and the terminal is
// restored on the way out, within one read time-out at most (at once where the
// line's wait is interrupted). A second request while the first is still
// unanswered restores the terminal, ends the child runner's program, and
// ends the process at once with exit code 2. The simulator's server ends its
// serving loop the same way.
//
// Standard output that goes away (a closed pipe) is no signal either: a
// write to it fails, and the console drops what it cannot write.

namespace platform {

// Installs the handling; calling it again changes nothing.
void WatchForInterrupt();

// True once an interrupt has been requested.
bool InterruptRequested();

// POSIX: the process group that a second request ends before it ends the
// process, so that a program the child runner started is not left running;
// 0 for none. (On Windows the child's job ends with the process.)
void SetGroupEndedBySecondInterrupt(int processGroup);

// Tests: forgets a request that a test raised.
void ClearInterruptForTests();

}  // namespace platform
