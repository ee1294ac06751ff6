#include "frontend/settings_path.h"

#include "platform/file_system.h"

namespace {

constexpr std::size_t WINDOWS_LONGEST_CANDIDATE = 260;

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
  return executable + ".SET";
}

std::optional<std::string> PosixSettingsPath(std::string_view startedAs, const FileLookup& lookup) {
  if (startedAs.empty()) return std::nullopt;
  const std::string name(startedAs);
  if (name.find('/') != std::string::npos) return name + ".SET";
  std::size_t start = 0;
  while (start <= lookup.pathVariable.size()) {
    std::size_t end = lookup.pathVariable.find(':', start);
    if (end == std::string::npos) end = lookup.pathVariable.size();
    std::string entry = lookup.pathVariable.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) entry = lookup.currentDirectory;
    const std::string candidate = WithTrailingSeparator(entry, '/', "/") + name;
    if (lookup.isFile(candidate)) return candidate + ".SET";
  }
  const std::string inCurrent = WithTrailingSeparator(lookup.currentDirectory, '/', "/") + name;
  if (lookup.isFile(inCurrent)) return inCurrent + ".SET";
  return std::nullopt;
}

std::optional<std::string> HostSettingsPath(std::string_view startedAs) {
  const FileLookup lookup{
      .isFile = IsRegularFile,
      .currentDirectory = CurrentDirectory(),
      .pathVariable = EnvironmentVariable("PATH").value_or(""),
  };
  return HostPathStyle() == PathStyle::Windows ? WindowsSettingsPath(startedAs, lookup)
                                               : PosixSettingsPath(startedAs, lookup);
}
