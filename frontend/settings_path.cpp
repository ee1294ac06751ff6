#include "frontend/settings_path.h"

#include <algorithm>

#include "platform/file_system.h"

namespace frontend {

namespace {

constexpr std::size_t WINDOWS_LONGEST_CANDIDATE = 260;
constexpr const char* USER_FOLDER_NAME = "c6x-loaders";
constexpr const char* SETTINGS_EXTENSION = ".SET";

bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithTrailingSeparator(std::string directory, char separator, std::string_view enders) {
  if (!directory.empty() && enders.find(directory.back()) == std::string_view::npos)
    directory += separator;
  return directory;
}

std::optional<std::string> LookUpOnWindows(const std::string& name, const FileLookup& lookup) {
  const std::string inCurrent = WithTrailingSeparator(lookup.currentDirectory, '\\', "\\/:") + name;
  if (lookup.isFile(inCurrent)) return inCurrent;
  std::size_t start = 0;
  while (start <= lookup.pathVariable.size()) {
    std::size_t end = lookup.pathVariable.find(';', start);
    if (end == std::string::npos) end = lookup.pathVariable.size();
    std::string entry;
    for (char c : std::string_view(lookup.pathVariable).substr(start, end - start))
      if (c != '"') entry += c;
    start = end + 1;
    if (entry.empty()) continue;
    const std::string candidate = WithTrailingSeparator(entry, '\\', "\\/:") + name;
    if (candidate.size() > WINDOWS_LONGEST_CANDIDATE) continue;
    if (lookup.isFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// The places: beside, and the user's folder for the loaders inside base
// with the file in it, unless there is no base or no file name.
SettingsPlaces WithUserFolder(std::optional<std::string> beside,
                              const std::optional<std::string>& base, std::string_view fileStem,
                              char separator) {
  SettingsPlaces places{.besideExecutable = std::move(beside)};
  if (!base || fileStem.empty()) return places;
  const std::string enders = separator == '\\' ? "\\/:" : "/";
  places.userFolder = WithTrailingSeparator(*base, separator, enders) + USER_FOLDER_NAME;
  places.inUserFolder = *places.userFolder + separator + std::string(fileStem) + SETTINGS_EXTENSION;
  return places;
}

std::optional<std::string> NonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> WindowsSettingsPath(std::string_view startedAs,
                                               const FileLookup& lookup) {
  if (startedAs.empty()) return std::nullopt;
  const bool hasDrive = startedAs.size() >= 2 && startedAs[1] == ':' &&
                        ((startedAs[0] >= 'A' && startedAs[0] <= 'Z') ||
                         (startedAs[0] >= 'a' && startedAs[0] <= 'z'));
  const std::size_t directoryStart = hasDrive ? 2 : 0;
  std::size_t nameStart = directoryStart;
  for (std::size_t i = directoryStart; i < startedAs.size(); ++i)
    if (IsWindowsSeparator(startedAs[i])) nameStart = i + 1;

  std::string executable;
  if (nameStart > directoryStart) {
    executable = startedAs;
    if (executable.find(".EXE") == std::string::npos) executable += ".EXE";
  } else {
    std::string_view name = startedAs.substr(nameStart);
    name = name.substr(0, name.rfind('.'));
    const auto found = LookUpOnWindows(std::string(name) + ".EXE", lookup);
    if (!found) return std::nullopt;
    executable = *found;
  }

  // ".EXE" in a directory name can leave the file name without any ".":
  // then ".SET" goes after it, so that the file is the one every other way
  // of starting the program finds too.
  std::size_t fileNameStart = 0;
  for (std::size_t i = 0; i < executable.size(); ++i)
    if (IsWindowsSeparator(executable[i]) || executable[i] == ':') fileNameStart = i + 1;
  const std::size_t dot = executable.rfind('.');
  if (dot != std::string::npos && dot >= fileNameStart) executable.erase(dot);
  return executable + SETTINGS_EXTENSION;
}

SettingsPlaces WindowsSettingsPlaces(std::string_view startedAs, const FileLookup& lookup) {
  std::optional<std::string> beside = WindowsSettingsPath(startedAs, lookup);
  std::string stem;
  if (beside) {
    stem = beside->substr(0, beside->size() - std::string_view(SETTINGS_EXTENSION).size());
    stem.erase(0, stem.find_last_of("\\/:") + 1);
  } else {
    // Only a bare name can be found nowhere: what WindowsSettingsPath would
    // have made of it in any folder.
    stem = startedAs.substr(startedAs.find_last_of("\\/:") + 1);
    stem.erase(std::min(stem.size(), stem.rfind('.')));
  }
  return WithUserFolder(std::move(beside), NonEmpty(lookup.variable("APPDATA")), stem, '\\');
}

std::optional<std::string> PosixSettingsPath(std::string_view startedAs, const FileLookup& lookup) {
  if (startedAs.empty()) return std::nullopt;
  const std::string name(startedAs);
  if (name.find('/') != std::string::npos) return name + SETTINGS_EXTENSION;
  std::size_t start = 0;
  while (start <= lookup.pathVariable.size()) {
    std::size_t end = lookup.pathVariable.find(':', start);
    if (end == std::string::npos) end = lookup.pathVariable.size();
    std::string entry = lookup.pathVariable.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) entry = lookup.currentDirectory;
    const std::string candidate = WithTrailingSeparator(entry, '/', "/") + name;
    if (lookup.isFile(candidate)) return candidate + SETTINGS_EXTENSION;
  }
  const std::string inCurrent = WithTrailingSeparator(lookup.currentDirectory, '/', "/") + name;
  if (lookup.isFile(inCurrent)) return inCurrent + SETTINGS_EXTENSION;
  return std::nullopt;
}

SettingsPlaces PosixSettingsPlaces(std::string_view startedAs, const FileLookup& lookup) {
  std::optional<std::string> base = NonEmpty(lookup.variable("XDG_CONFIG_HOME"));
  // A relative one would name another folder from every working directory.
  if (!base || base->front() != '/') {
    base = NonEmpty(lookup.variable("HOME"));
    if (base) *base = WithTrailingSeparator(*base, '/', "/") + ".config";
  }
  const std::string stem(startedAs.substr(startedAs.rfind('/') + 1));
  return WithUserFolder(PosixSettingsPath(startedAs, lookup), base, stem, '/');
}

SettingsFile ChooseSettingsFile(const SettingsPlaces& places, const PlaceLookup& lookup) {
  const auto& beside = places.besideExecutable;
  if (beside && (!lookup.exists(*beside) || lookup.isRegularFile(*beside)) &&
      lookup.folderTakesNewFiles(*beside))
    return {.read = beside, .write = beside};
  const auto& inUserFolder = places.inUserFolder;
  SettingsFile file{.write = inUserFolder ? inUserFolder : beside,
                    .folderToMake = places.userFolder};
  if (inUserFolder && lookup.exists(*inUserFolder)) {
    file.read = inUserFolder;
  } else if (beside && lookup.exists(*beside)) {
    file.read = beside;
  }
  return file;
}

SettingsPlaces HostSettingsPlaces(std::string_view startedAs) {
  const FileLookup lookup{
      .isFile = platform::IsRegularFile,
      .currentDirectory = platform::CurrentDirectory(),
      .pathVariable = platform::EnvironmentVariable("PATH").value_or(""),
      .variable = platform::EnvironmentVariable,
  };
  return platform::HostPathStyle() == platform::PathStyle::Windows
             ? WindowsSettingsPlaces(startedAs, lookup)
             : PosixSettingsPlaces(startedAs, lookup);
}

SettingsFile HostSettingsFile(const SettingsPlaces& places) {
  return ChooseSettingsFile(places, {.exists = platform::PathExists,
                                     .isRegularFile = platform::IsRegularFile,
                                     .folderTakesNewFiles = platform::FolderOfFileTakesNewFiles});
}

}  // namespace frontend
