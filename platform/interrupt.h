#pragma once
// Ctrl-C (SIGINT on POSIX, the console's Ctrl-C and Ctrl-Break on Windows)
// and SIGTERM while the port is open. The handler only notes the request:
// the port operations look at it after every call to the line and end the
// run through CloseLinkAndExit(2), so that flow control goes off, RTS drops
// and the terminal is restored on the way out, within one read time-out at
// most (at once where the line's wait is interrupted). A second request
// while the first is still unanswered restores the terminal and ends the
// process at once with exit code 2. The simulator's server ends its serving
// loop the same way.

// Installs the handling; calling it again changes nothing.
void WatchForInterrupt();

// True once an interrupt has been requested.
bool InterruptRequested();

// Tests: forgets a request that a test raised.
void ClearInterruptForTests();
