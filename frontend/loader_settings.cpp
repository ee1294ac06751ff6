#include "frontend/loader_settings.h"

#include <optional>

#include "frontend/settings_path.h"
#include "frontend/settings_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

LoaderSettings loaderSettings;

namespace {

// What ReadSettings remembers for WriteSettings.
struct SettingsFile {
  std::optional<std::string> path;
  bool withDownloadMode = false;
};
SettingsFile settingsFile;

}  // namespace

void ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                  LoaderSettings& settings) {
  settingsFile = {HostSettingsPath(executableAsStarted), withDownloadMode};
  const auto bytes =
      settingsFile.path ? ReadRegularFile(*settingsFile.path, SETTINGS_TEXT_LIMIT) : std::nullopt;
  if (!bytes) {
    settings.dirty = true;
    return;
  }
  ParseSettingsText(*bytes, withDownloadMode, settings);
}

void WriteSettings(const LoaderSettings& settings) {
  if (!settingsFile.path) {
    PrintText("\nSettings Not Saved: The Program's Own Folder Was Not Found\n");
    return;
  }
  if (!WriteRegularFile(*settingsFile.path,
                        FormatSettingsText(settings, settingsFile.withDownloadMode)))
    Print("\nSettings Not Saved: Can't Write File %s\n", settingsFile.path->c_str());
}
