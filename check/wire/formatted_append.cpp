#include "check/wire/formatted_append.h"

#include <cstdarg>
#include <cstdio>

#include "platform/text_format.h"

namespace check {

void AppendFormatted(std::string& out, const char* format, ...) {
  // Most rows and titles fit; a longer text is formatted again in full.
  char shortText[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
  va_end(args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof shortText) {
    out.append(shortText, static_cast<std::size_t>(length));
  } else if (length > 0) {
    out += platform::FormatArguments(format, again);
  }
  va_end(again);
}

}  // namespace check
