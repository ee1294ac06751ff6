#include "frontend/loader_settings.h"

#include <set>

#include "frontend/settings_path.h"
#include "frontend/settings_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

LoaderSettings loaderSettings;

namespace {

// What ReadSettings remembers for WriteSettings.
struct SettingsFile {
  SettingsPlaces places;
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
  settingsFile = {HostSettingsPlaces(executableAsStarted), withDownloadMode, {}};
  const auto path = HostSettingsFileToRead(settingsFile.places);
  const auto bytes = path ? ReadRegularFile(*path, SETTINGS_TEXT_LIMIT) : std::nullopt;
  if (!bytes) {
    settings.dirty = true;
    return;
  }
  ParseSettingsText(*bytes, withDownloadMode, settings);
}

void WriteSettings(const LoaderSettings& settings) {
  const std::string text = FormatSettingsText(settings, settingsFile.withDownloadMode);
  const SettingsPlaces& places = settingsFile.places;
  if (places.besideExecutable && WriteRegularFile(*places.besideExecutable, text)) return;
  if (places.inUserFolder && CreatePrivateFolders(*places.userFolder) &&
      WriteRegularFile(*places.inUserFolder, text))
    return;
  const auto& lastTried = places.inUserFolder ? places.inUserFolder : places.besideExecutable;
  ShowNoticeOnce(lastTried ? "\nSettings Not Saved: Can't Write File " + *lastTried + "\n"
                           : "\nSettings Not Saved: The Program's Own Folder Was Not Found\n");
}
