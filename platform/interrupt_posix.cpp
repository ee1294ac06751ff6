#include <signal.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/keyboard.h"

namespace platform {

namespace {

volatile sig_atomic_t interruptRequested = 0;
volatile sig_atomic_t groupEndedBySecondRequest = 0;

// Only async-signal-safe calls here: the flag, and on a second request the
// terminal's settings, kill and _exit.
extern "C" void OnInterruptSignal(int) {
  if (interruptRequested != 0) {
    RestoreTerminalNow();
    if (groupEndedBySecondRequest > 0) (void)kill(-groupEndedBySecondRequest, SIGKILL);
    _exit(2);
  }
  interruptRequested = 1;
}

void Install(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in poll() or read() returns at once with EINTR,
  // so the run ends without waiting out its time-out.
  action.sa_flags = 0;
  // Fails only for an invalid signal number; the default action would stay.
  (void)sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void WatchForInterrupt() {
  Install(SIGINT);
  Install(SIGTERM);
  // Ctrl-\ would otherwise end the run with a core file, the line left with
  // flow control on and RTS high, the transcript cut short.
  Install(SIGQUIT);
  Install(SIGHUP);
  // A reader of standard output that goes away must not end the run in the
  // middle of a command: the write fails instead, and the console drops it.
  (void)signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() { return interruptRequested != 0; }

void SetGroupEndedBySecondInterrupt(int processGroup) { groupEndedBySecondRequest = processGroup; }

void ClearInterruptForTests() { interruptRequested = 0; }

}  // namespace platform
