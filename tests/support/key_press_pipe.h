#pragma once
// Keys pressed by a test (POSIX).

// Standard input replaced by a pipe for a test's lifetime: a byte written
// into it is a key press for platform/keyboard.h.
class KeyPressPipe {
 public:
  KeyPressPipe();
  ~KeyPressPipe();
  KeyPressPipe(const KeyPressPipe&) = delete;
  KeyPressPipe& operator=(const KeyPressPipe&) = delete;

  void PressKey();
  // True when a pressed key has not been read.
  bool KeyWaiting() const;

 private:
  int savedInput = -1;
  int writeEnd = -1;
};
