#pragma once
// The settings file's text: its keys read and validated, and written.

#include <cstddef>
#include <string>
#include <string_view>

#include "frontend/loader_settings.h"

namespace frontend {

// How much of a settings file is read, in bytes: its three lines take under
// 40, and the white space the keys allow between them rarely more than a
// few. What follows is ignored as if the file ended there, so that a file
// that never ends is read no further.
constexpr std::size_t SETTINGS_TEXT_LIMIT = 4096;

// The rules of ReadSettings applied to the file's text, as read in binary:
// carriage return + line feed counts as one line break. The keys are matched
// as scanf would match "PORT=COM%d\n", "BAUD=%d\n" ("MODE=%c\n"), then the
// values are validated; settings is changed and its dirty flag set where the
// rules say so.
void ParseSettingsText(std::string_view fileText, bool withDownloadMode, LoaderSettings& settings);

// The file's bytes for these settings.
std::string FormatSettingsText(const LoaderSettings& settings, bool withDownloadMode);

}  // namespace frontend
