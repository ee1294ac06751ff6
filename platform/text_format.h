#pragma once
// printf-style formatting into a string, for code that makes texts without
// printing them (messages, reports, figures). The console prints with the
// same formats (platform/console.h).

#include <cstdarg>
#include <string>

namespace platform {

// The compiler checks the formats against the printf that formats them.
// MinGW's plain "printf" check is Microsoft's; the Windows build formats with
// MinGW's own C99 printf instead (__USE_MINGW_ANSI_STDIO, set for every user
// of the library), so that %lu, %lX and the rest give the same text on both
// platforms, and checks the formats as GNU ones.
#if defined(__MINGW32__)
#define PRINT_FORMAT_CHECK __attribute__((format(gnu_printf, 1, 2)))
#else
#define PRINT_FORMAT_CHECK __attribute__((format(printf, 1, 2)))
#endif

// The text that printf would write.
std::string FormatText(const char* format, ...) PRINT_FORMAT_CHECK;

// The same, from a va_list.
std::string FormatArguments(const char* format, va_list args);

}  // namespace platform
