// Fuzzes the settings file's reader with any bytes as the file, as each
// loader reads it (with and without the MODE line). Checked: the values are
// within their ranges whatever the file holds; the file the loader would
// write for them reads back as the same values without setting the dirty
// flag, so that a rewritten file is never rewritten again for its own sake.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frontend/settings_text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckRanges(const frontend::LoaderSettings& settings, bool withDownloadMode) {
  Require(settings.portNumber >= 1 && settings.portNumber <= 4);
  Require(settings.baudRate == frontend::BAUD_RATE_LOW ||
          settings.baudRate == frontend::BAUD_RATE_HIGH);
  // The flash loader has no MODE line: its mode stays save mode.
  Require(settings.downloadMode == 's' || (withDownloadMode && settings.downloadMode == 'f'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // What the reader takes of a file.
  const std::string_view file = std::string_view(reinterpret_cast<const char*>(bytes), size)
                                    .substr(0, frontend::SETTINGS_TEXT_LIMIT);
  for (const bool withDownloadMode : {false, true}) {
    frontend::LoaderSettings read;
    ParseSettingsText(file, withDownloadMode, read);
    CheckRanges(read, withDownloadMode);

    frontend::LoaderSettings reread;
    ParseSettingsText(FormatSettingsText(read, withDownloadMode), withDownloadMode, reread);
    Require(reread.portNumber == read.portNumber && reread.baudRate == read.baudRate &&
            reread.downloadMode == read.downloadMode && !reread.dirty);
  }
  return 0;
}
