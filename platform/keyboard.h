#pragma once
// The console key test of the connection wait.

namespace platform {

// True when a key has been pressed and waits to be read. When standard input
// is not a terminal, a readable byte counts as a key and end of file does
// not. Without a KeyWatch, a POSIX terminal delivers keys only after Enter.
bool KeyPressed();

// Reads the pressed key without echo; it is consumed. Never waits: with no
// key pressed it does nothing.
void ConsumeKey();

// While a KeyWatch lives, a key counts as soon as it is pressed and does not
// show: a POSIX terminal on standard input is switched to non-canonical input
// without echo (Ctrl-C still interrupts). Its end restores the terminal, also
// when ProcessExit passes through it; SIGINT, SIGQUIT, SIGTERM and SIGHUP
// restore it too. Ctrl-Z hands the shell the terminal as it was, and continuing
// in the foreground sets the watch's mode again. Nothing to do on Windows,
// where keys are read unechoed.
// A watch made with keysWatched false leaves the terminal as it is, for a
// run whose standard input is not watched at all (--no-key).
class KeyWatch {
 public:
  explicit KeyWatch(bool keysWatched = true);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

 private:
  bool changedTerminal = false;
};

// Puts the terminal back as it was before the active KeyWatch, if any.
// Async-signal-safe.
void RestoreTerminalNow();

}  // namespace platform
