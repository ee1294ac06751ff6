#include "frontend/loader_settings.h"

#include "frontend/frontend_messages.h"
#include "frontend/settings_text.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace frontend {

namespace {

void ShowNoticeOnce(SettingsStore& store, const std::string& notice) {
  // insert reports true only for a new text, so a repeated notice stays silent while a different
  // one still appears.
  if (store.noticesShown.insert(notice).second) platform::PrintText(notice);
}

// Reads the store's file into settings; the store as given.
SettingsStore ReadStore(SettingsStore store, LoaderSettings& settings) {
  const auto& path = store.file.read;
  const auto bytes = path ? platform::ReadRegularFile(*path, SETTINGS_TEXT_LIMIT) : std::nullopt;
  if (bytes) {
    ParseSettingsText(*bytes, store.withDownloadMode, settings);
  } else {
    // Having no path and failing to read the file both come here; the dirty flag makes
    // CarryOutLoadingRun write the settings after connecting.
    settings.dirty = true;
  }
  return store;
}

}  // namespace

SettingsStore ReadSettings(std::string_view executableAsStarted, bool withDownloadMode,
                           LoaderSettings& settings) {
  return ReadStore(
      {HostSettingsFile(HostSettingsPlaces(executableAsStarted)), withDownloadMode, {}, false},
      settings);
}

SettingsStore ReadNamedSettings(const std::optional<std::string>& path, bool withDownloadMode,
                                LoaderSettings& settings) {
  return ReadStore({.file = {.read = path, .write = path},
                    .withDownloadMode = withDownloadMode,
                    .noticesShown = {},
                    .keptNowhere = !path},
                   settings);
}

void WriteSettings(SettingsStore& store, const LoaderSettings& settings,
                   const run::RunFiles& files) {
  if (store.keptNowhere) return;
  const std::string text = FormatSettingsText(settings, store.withDownloadMode);
  const SettingsFile& file = store.file;
  if (!file.write) {
    ShowNoticeOnce(store, frontend::SETTINGS_NO_PLACE);
    return;
  }
  if (!files.RefusalFor(run::FileWriter::Settings, *file.write) &&
      (!file.folderToMake || platform::CreatePrivateFolders(*file.folderToMake)) &&
      platform::ReplaceRegularFile(*file.write, text))
    return;
  ShowNoticeOnce(store, frontend::SETTINGS_NOT_WRITTEN_HEAD + *file.write +
                            frontend::SETTINGS_NOT_WRITTEN_END);
}

}  // namespace frontend
