#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace platform {

namespace {

std::atomic<bool> interruptRequested{false};

// Runs on a thread of its own that the console starts.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interruptRequested.exchange(true)) ExitProcess(2);
  return TRUE;
}

}  // namespace

void WatchForInterrupt() {
  static const bool installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
  (void)installed;  // without a console there is no Ctrl-C to watch for
}

bool InterruptRequested() { return interruptRequested.load(); }

void ClearInterruptForTests() { interruptRequested.store(false); }

}  // namespace platform
