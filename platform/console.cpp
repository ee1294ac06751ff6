#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "platform/standard_streams.h"

namespace platform {

namespace {

// Borrowed, not owned: the string must outlive the capture.
std::string* captureSink = nullptr;
std::function<void(std::string_view)> consoleObserver;

// Standard output went away (a reader that closed its pipe, a terminal that
// hung up): from then on everything is dropped, so that the run ends as it
// would have with someone reading.
bool outputGone = false;

// With the stream's error mark cleared here, outputGone alone remembers the failure.
void NoteWriteFailure() {
  if (std::ferror(stdout) == 0) return;
  outputGone = true;
  std::clearerr(stdout);
}

}  // namespace

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatArguments(format, args);
  va_end(args);
  PrintText(text);
}

void PrintText(std::string_view text) {
  if (consoleObserver) consoleObserver(text);
  if (captureSink != nullptr) {
    captureSink->append(text);
    return;
  }
  if (outputGone) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteWriteFailure();
}

bool ConsoleIsTerminal() {
  return captureSink == nullptr && !outputGone && StandardOutputIsTerminal();
}

void FlushConsole() {
  if (captureSink != nullptr || outputGone) return;
  if (std::fflush(stdout) != 0) NoteWriteFailure();
}

void CaptureConsoleOutput(std::string* sink) { captureSink = sink; }

void ObserveConsoleOutput(std::function<void(std::string_view text)> observer) {
  consoleObserver = std::move(observer);
}

}  // namespace platform
