#include "platform/text_format.h"

#include <cstdio>
#include <vector>

namespace platform {

#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "the Windows build formats with MinGW's C99 printf: define __USE_MINGW_ANSI_STDIO=1"
#endif

std::string FormatArguments(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return {text.data(), static_cast<std::size_t>(length)};
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatArguments(format, args);
  va_end(args);
  return text;
}

}  // namespace platform
