#pragma once
// Appends to a text what printf makes of a format and its arguments, in one
// pass for a short text (platform::FormatText measures first, then formats
// into a text of its own): the report has a row per command, and a long
// download hundreds of thousands of commands.

#include <string>

namespace check {

// Checked as platform/text_format.h checks its formats.
#if defined(__MINGW32__)
#define APPEND_FORMAT_CHECK __attribute__((format(gnu_printf, 2, 3)))
#else
#define APPEND_FORMAT_CHECK __attribute__((format(printf, 2, 3)))
#endif

void AppendFormatted(std::string& out, const char* format, ...) APPEND_FORMAT_CHECK;

}  // namespace check
