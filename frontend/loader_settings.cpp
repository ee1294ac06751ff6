#include "frontend/loader_settings.h"

#include <optional>
#include <set>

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
  // A write that failed once fails again after the connection: its notice
  // is shown once.
  std::set<std::string> noticesShown;
};
SettingsFile settingsFile;

void ShowNoticeOnce(const std::string& notice) {
  if (settingsFile.noticesShown.insert(notice).second) PrintText(notice);
}

}  // namespace

void ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                  LoaderSettings& settings) {
  settingsFile = {HostSettingsPath(executableAsStarted), withDownloadMode, {}};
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
    ShowNoticeOnce("\nSettings Not Saved: The Program's Own Folder Was Not Found\n");
    return;
  }
  if (!WriteRegularFile(*settingsFile.path,
                        FormatSettingsText(settings, settingsFile.withDownloadMode)))
    ShowNoticeOnce("\nSettings Not Saved: Can't Write File " + *settingsFile.path + "\n");
}
