#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace platform {

namespace {

// A stream without a descriptor or without a handle behind it (a program
// started without a console or with a handle closed) is closed.
bool StreamClosed(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  return descriptor < 0 || _get_osfhandle(descriptor) == -1;
}

}  // namespace

bool OpenClosedStandardStreams() {
  if (StreamClosed(stdin) && std::freopen("NUL", "r", stdin) == nullptr) return false;
  if (StreamClosed(stdout) && std::freopen("NUL", "w", stdout) == nullptr) return false;
  if (StreamClosed(stderr) && std::freopen("NUL", "w", stderr) == nullptr) return false;
  return true;
}

// Only a console answers GetConsoleMode: a file or a pipe fails it.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace platform
