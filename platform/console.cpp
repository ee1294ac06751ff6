#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "the Windows build formats with MinGW's C99 printf: define __USE_MINGW_ANSI_STDIO=1"
#endif

namespace {
std::string* capture_sink = nullptr;
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    PrintText(std::string_view(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(args);
}

void PrintText(std::string_view text) {
  if (capture_sink != nullptr) {
    capture_sink->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void FlushConsole() {
  if (capture_sink == nullptr) std::fflush(stdout);
}

void CaptureConsoleOutput(std::string* sink) { capture_sink = sink; }
