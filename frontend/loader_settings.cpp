#include "frontend/loader_settings.h"

#include "frontend/frontend_messages.h"
#include "frontend/settings_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace {

void ShowNoticeOnce(SettingsStore& store, const std::string& notice) {
  if (store.noticesShown.insert(notice).second) PrintText(notice);
}

}  // namespace

SettingsStore ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                           LoaderSettings& settings) {
  SettingsStore store{HostSettingsPlaces(executableAsStarted), withDownloadMode, {}};
  const auto path = HostSettingsFileToRead(store.places);
  const auto bytes = path ? ReadRegularFile(*path, SETTINGS_TEXT_LIMIT) : std::nullopt;
  if (bytes) {
    ParseSettingsText(*bytes, withDownloadMode, settings);
  } else {
    settings.dirty = true;
  }
  return store;
}

void WriteSettings(SettingsStore& store, const LoaderSettings& settings) {
  const std::string text = FormatSettingsText(settings, store.withDownloadMode);
  const SettingsPlaces& places = store.places;
  if (places.besideExecutable && WriteRegularFile(*places.besideExecutable, text)) return;
  if (places.inUserFolder && CreatePrivateFolders(*places.userFolder) &&
      WriteRegularFile(*places.inUserFolder, text))
    return;
  const auto& lastTried = places.inUserFolder ? places.inUserFolder : places.besideExecutable;
  ShowNoticeOnce(store, lastTried ? frontend::SETTINGS_NOT_WRITTEN_HEAD + *lastTried +
                                        frontend::SETTINGS_NOT_WRITTEN_END
                                  : frontend::SETTINGS_NO_PLACE);
}
