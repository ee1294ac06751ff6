#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "platform/keyboard.h"

namespace platform {

namespace {

termios terminalBeforeWatch{};
termios terminalWatching{};
volatile sig_atomic_t terminalChanged = 0;

// A byte that KeyPressed had to read to tell a key from end of file.
std::optional<unsigned char> pendingKey;

// A background job that touches its controlling terminal is stopped by
// SIGTTIN/SIGTTOU. Another terminal (tcgetpgrp fails) has no such rule.
bool InForegroundOfTerminal() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// Ctrl-Z while keys are watched: the shell gets its terminal back as it was
// before the watch, and the watch's mode is set again when the run goes on
// in the foreground (fg; after bg it waits for the next continue, since a
// background job that sets the terminal is stopped).
extern "C" void OnStopFromTerminal(int) {
  const int savedErrno = errno;
  if (terminalChanged != 0) (void)tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforeWatch);
  (void)raise(SIGSTOP);
  errno = savedErrno;
}

extern "C" void OnContinue(int) {
  const int savedErrno = errno;
  if (terminalChanged != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp())
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &terminalWatching);
  errno = savedErrno;
}

void InstallStopAndContinue() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnStopFromTerminal;
  (void)sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = OnContinue;
  (void)sigaction(SIGCONT, &action, nullptr);
}

}  // namespace

KeyWatch::KeyWatch(bool keysWatched) {
  if (!keysWatched || terminalChanged != 0 || !isatty(STDIN_FILENO) || !InForegroundOfTerminal())
    return;
  termios watching{};
  if (tcgetattr(STDIN_FILENO, &watching) != 0) return;
  terminalBeforeWatch = watching;
  watching.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  watching.c_cc[VMIN] = 1;
  watching.c_cc[VTIME] = 0;
  terminalWatching = watching;
  InstallStopAndContinue();
  // Marked first, so that a signal arriving now restores even a half change.
  terminalChanged = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &watching) != 0) {
    terminalChanged = 0;  // keys then count after Enter, and they echo
    return;
  }
  changedTerminal = true;
}

KeyWatch::~KeyWatch() {
  if (changedTerminal) RestoreTerminalNow();
}

void RestoreTerminalNow() {
  if (terminalChanged == 0) return;
  // Nothing better to do on failure: the shell resets a terminal it finds raw.
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforeWatch);
  terminalChanged = 0;
}

bool KeyPressed() {
  if (pendingKey) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || (input.revents & (POLLIN | POLLHUP)) == 0) return false;
  if (isatty(STDIN_FILENO) && !InForegroundOfTerminal()) return false;
  unsigned char key = 0;
  // 0 is end of file, which is no key; -1 (EAGAIN, EIO) is no key either.
  if (read(STDIN_FILENO, &key, 1) != 1) return false;
  pendingKey = key;
  return true;
}

void ConsumeKey() {
  if (KeyPressed()) pendingKey.reset();
}

}  // namespace platform
