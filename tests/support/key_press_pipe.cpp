/*
 * Swaps the process's standard input for the read end of a pipe and puts the original back on
 * destruction, so that a byte written to the other end is read as a key.
 */
#include "tests/support/key_press_pipe.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

KeyPressPipe::KeyPressPipe() {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe");
  savedInput = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  writeEnd = ends[1];
}

KeyPressPipe::~KeyPressPipe() {
  // Drops what the pipe still holds along with it.
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  close(writeEnd);
}

void KeyPressPipe::PressKey() {
  const char key = 'k';
  if (write(writeEnd, &key, 1) != 1) throw std::runtime_error("write to the key pipe");
}

bool KeyPressPipe::KeyWaiting() const {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  // A zero timeout makes this a look that neither waits nor takes the key out of the pipe.
  return poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0;
}
