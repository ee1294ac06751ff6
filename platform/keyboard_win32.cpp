#include <conio.h>
#include <windows.h>

#include "platform/keyboard.h"

namespace platform {

namespace {

HANDLE StandardInput() { return GetStdHandle(STD_INPUT_HANDLE); }

// Standard input redirected from a pipe or a file: a readable byte counts as
// a key, end of file does not.
bool RedirectedInputReadable() {
  const HANDLE input = StandardInput();
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      // Peeking leaves the byte in the pipe for ConsumeKey. An empty pipe whose writer has gone
      // makes the call fail, which counts as no key.
      return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) != 0 && available > 0;
    }
    case FILE_TYPE_DISK: {
      LARGE_INTEGER position{};
      LARGE_INTEGER size{};
      // At position 5 of a 5-byte file nothing is left to read, so there is no key.
      return SetFilePointerEx(input, LARGE_INTEGER{}, &position, FILE_CURRENT) != 0 &&
             GetFileSizeEx(input, &size) != 0 && position.QuadPart < size.QuadPart;
    }
    default: return false;
  }
}

bool InputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(StandardInput(), &mode) != 0;
}

}  // namespace

KeyWatch::KeyWatch(bool) {}
KeyWatch::~KeyWatch() = default;

void RestoreTerminalNow() {}

bool KeyPressed() { return InputIsConsole() ? _kbhit() != 0 : RedirectedInputReadable(); }

void ConsumeKey() {
  if (!KeyPressed()) return;
  if (InputIsConsole()) {
    (void)_getch();
    return;
  }
  char key = 0;
  DWORD read = 0;
  (void)ReadFile(StandardInput(), &key, 1, &read, nullptr);
}

}  // namespace platform
