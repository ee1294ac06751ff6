#include "frontend/loader_settings.h"

#include "frontend/frontend_messages.h"
#include "frontend/settings_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace frontend {

namespace {

void ShowNoticeOnce(SettingsStore& store, const std::string& notice) {
  if (store.noticesShown.insert(notice).second) platform::PrintText(notice);
}

}  // namespace

SettingsStore ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                           LoaderSettings& settings) {
  SettingsStore store{
      HostSettingsFile(HostSettingsPlaces(executableAsStarted)), withDownloadMode, {}};
  const auto& path = store.file.read;
  const auto bytes = path ? platform::ReadRegularFile(*path, SETTINGS_TEXT_LIMIT) : std::nullopt;
  if (bytes) {
    ParseSettingsText(*bytes, withDownloadMode, settings);
  } else {
    settings.dirty = true;
  }
  return store;
}

void WriteSettings(SettingsStore& store, const LoaderSettings& settings) {
  const std::string text = FormatSettingsText(settings, store.withDownloadMode);
  const SettingsFile& file = store.file;
  if (!file.write) {
    ShowNoticeOnce(store, frontend::SETTINGS_NO_PLACE);
    return;
  }
  if ((!file.folderToMake || platform::CreatePrivateFolders(*file.folderToMake)) &&
      platform::ReplaceRegularFile(*file.write, text))
    return;
  ShowNoticeOnce(store, frontend::SETTINGS_NOT_WRITTEN_HEAD + *file.write +
                            frontend::SETTINGS_NOT_WRITTEN_END);
}

}  // namespace frontend
