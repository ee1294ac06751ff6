// Where each platform's rules put the settings file, for each way of starting
// the program, with the file system and the environment given: beside the
// executable, in the user's folder, and which of the two is read.

#include "frontend/settings_path.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

struct PathCase {
  const char* startedAs;
  std::string currentDirectory;
  std::string pathVariable;
  std::set<std::string> existingFiles;
  std::optional<std::string> settingsPath;
};

// Runs one platform's rules on a case. Both rule functions have the same type and see only the
// lookup given here, so either can be tested on any host. A file exists if its exact path is in
// existingFiles, letter case included.
std::optional<std::string> Form(decltype(&frontend::WindowsSettingsPath) rules, const PathCase& c) {
  const frontend::FileLookup lookup{
      .isFile = [&](const std::string& path) { return c.existingFiles.count(path) > 0; },
      .currentDirectory = c.currentDirectory,
      .pathVariable = c.pathVariable,
  };
  return rules(c.startedAs, lookup);
}

// Three characters and 260 more make 263, past the 260 of MAX_PATH on Windows. The case that puts
// this folder first in PATH expects it to be passed over although its file exists.
const std::string LONG_DIRECTORY = "C:\\" + std::string(260, 'D');

const PathCase WINDOWS_CASES[] = {
    {"C:\\TOOLS\\PRAXWEN.EXE", "C:\\WORK", "", {}, "C:\\TOOLS\\PRAXWEN.SET"},
    {"C:\\TOOLS\\PRAXWEN", "C:\\WORK", "", {}, "C:\\TOOLS\\PRAXWEN.SET"},
    {"C:\\TOOLS\\praxwen.exe", "C:\\WORK", "", {}, "C:\\TOOLS\\praxwen.exe.SET"},
    {"C:/TOOLS/PRAXWEN.EXE", "C:\\WORK", "", {}, "C:/TOOLS/PRAXWEN.SET"},
    {".\\praxwen", "C:\\TOOLS", "", {}, ".\\praxwen.SET"},
    {"praxwen",
     "C:\\WORK",
     "C:\\BIN;\"C:\\TOOLS\"",
     {"C:\\TOOLS\\praxwen.EXE"},
     "C:\\TOOLS\\praxwen.SET"},
    {"praxwen.exe",
     "C:\\WORK",
     "C:\\TOOLS\\",
     {"C:\\TOOLS\\praxwen.EXE"},
     "C:\\TOOLS\\praxwen.SET"},
    {"praxwen",
     "C:\\TOOLS",
     "C:\\BIN",
     {"C:\\TOOLS\\praxwen.EXE", "C:\\BIN\\praxwen.EXE"},
     "C:\\TOOLS\\praxwen.SET"},
    {"praxwen", "C:\\", "", {"C:\\praxwen.EXE"}, "C:\\praxwen.SET"},
    {"C:praxwen", "C:\\WORK", ";D:;C:\\TOOLS", {"D:praxwen.EXE"}, "D:praxwen.SET"},
    {"praxwen",
     "C:\\WORK",
     LONG_DIRECTORY + ";C:\\TOOLS",
     {LONG_DIRECTORY + "\\praxwen.EXE", "C:\\TOOLS\\praxwen.EXE"},
     "C:\\TOOLS\\praxwen.SET"},
    {"C:\\MY.EXE.DIR\\praxwen", "C:\\WORK", "", {}, "C:\\MY.EXE.DIR\\praxwen.SET"},
    {"praxwen", "C:\\WORK", "C:\\BIN", {}, std::nullopt},
    {"", "C:\\WORK", "C:\\BIN", {"C:\\BIN\\.EXE"}, std::nullopt},
};

// Here PATH comes first and the current directory is the last resort, but an empty entry stands
// for the current directory: /usr/bin::/usr/local/bin finds /home/lab/praxwen before the copy in
// /usr/local/bin. No extension is taken off, so praxwen.exe becomes praxwen.exe.SET. An empty name
// gives nothing, even with /usr/bin/ among the files.
const PathCase POSIX_CASES[] = {
    {"/usr/local/bin/praxwen", "/home/lab", "", {}, "/usr/local/bin/praxwen.SET"},
    {"./praxwen", "/home/lab", "", {}, "./praxwen.SET"},
    {"bin/praxwen.exe", "/home/lab", "", {}, "bin/praxwen.exe.SET"},
    {"praxwen",
     "/home/lab",
     "/opt/c6x/bin:/usr/local/bin/",
     {"/usr/local/bin/praxwen"},
     "/usr/local/bin/praxwen.SET"},
    {"praxwen",
     "/home/lab",
     "/usr/bin::/usr/local/bin",
     {"/home/lab/praxwen", "/usr/local/bin/praxwen"},
     "/home/lab/praxwen.SET"},
    {"praxwen",
     "/home/lab",
     "/usr/local/bin",
     {"/home/lab/praxwen", "/usr/local/bin/praxwen"},
     "/usr/local/bin/praxwen.SET"},
    {"praxwen", "/home/lab", "/usr/bin", {"/home/lab/praxwen"}, "/home/lab/praxwen.SET"},
    {"praxwen", "/home/lab", "/usr/bin", {}, std::nullopt},
    {"", "/home/lab", "/usr/bin", {"/usr/bin/"}, std::nullopt},
};

class WindowsPathRules : public testing::TestWithParam<PathCase> {};
TEST_P(WindowsPathRules, FormSettingsPath) {
  EXPECT_EQ(Form(frontend::WindowsSettingsPath, GetParam()), GetParam().settingsPath);
}
INSTANTIATE_TEST_SUITE_P(Cases, WindowsPathRules, testing::ValuesIn(WINDOWS_CASES));

class PosixPathRules : public testing::TestWithParam<PathCase> {};
TEST_P(PosixPathRules, FormSettingsPath) {
  EXPECT_EQ(Form(frontend::PosixSettingsPath, GetParam()), GetParam().settingsPath);
}
INSTANTIATE_TEST_SUITE_P(Cases, PosixPathRules, testing::ValuesIn(POSIX_CASES));

// The expected places are the path beside the executable, the user's folder and the file in it, in
// that order; those left out of a row are empty.
struct PlacesCase {
  const char* what;
  const char* startedAs;
  std::map<std::string, std::string> variables;
  std::set<std::string> existingFiles;
  frontend::SettingsPlaces places;
};

frontend::SettingsPlaces Places(decltype(&frontend::WindowsSettingsPlaces) rules,
                                const PlacesCase& c, std::string currentDirectory,
                                std::string pathVariable) {
  const frontend::FileLookup lookup{
      .isFile = [&](const std::string& path) { return c.existingFiles.count(path) > 0; },
      .currentDirectory = std::move(currentDirectory),
      .pathVariable = std::move(pathVariable),
      .variable = [&](const std::string& name) -> std::optional<std::string> {
        // A variable missing from the map is reported as unset, apart from one that is set to an
        // empty string; the tables have rows for both.
        const auto found = c.variables.find(name);
        if (found == c.variables.end()) return std::nullopt;
        return found->second;
      },
  };
  return rules(c.startedAs, lookup);
}

const PlacesCase WINDOWS_PLACES_CASES[] = {
    {"APPDATA folder, same file name",
     "C:\\Program Files\\C6X\\PRAXWEN.EXE",
     {{"APPDATA", "C:\\Users\\lab\\AppData\\Roaming"}},
     {},
     {"C:\\Program Files\\C6X\\PRAXWEN.SET", "C:\\Users\\lab\\AppData\\Roaming\\c6x-loaders",
      "C:\\Users\\lab\\AppData\\Roaming\\c6x-loaders\\PRAXWEN.SET"}},
    {"APPDATA with a separator at its end, a lower-case extension kept",
     "C:\\TOOLS\\praxwen.exe",
     {{"APPDATA", "D:\\"}},
     {},
     {"C:\\TOOLS\\praxwen.exe.SET", "D:\\c6x-loaders", "D:\\c6x-loaders\\praxwen.exe.SET"}},
    {"bare name found nowhere: only the user's folder",
     "C:praxwen.exe",
     {{"APPDATA", "C:\\AD"}},
     {},
     {std::nullopt, "C:\\AD\\c6x-loaders", "C:\\AD\\c6x-loaders\\praxwen.SET"}},
    {"no APPDATA", "C:\\TOOLS\\PRAXWEN", {}, {}, {"C:\\TOOLS\\PRAXWEN.SET"}},
    {"empty APPDATA", "C:\\TOOLS\\PRAXWEN", {{"APPDATA", ""}}, {}, {"C:\\TOOLS\\PRAXWEN.SET"}},
    {"no name at all", "", {{"APPDATA", "C:\\AD"}}, {}, {}},
};

// A relative XDG_CONFIG_HOME does not count: cfg is passed over, and HOME, here /, gives
// /.config/c6x-loaders without a doubled slash. An empty HOME gives no user's folder at all.
const PlacesCase POSIX_PLACES_CASES[] = {
    {"XDG_CONFIG_HOME first",
     "/usr/bin/praxwen",
     {{"XDG_CONFIG_HOME", "/home/lab/cfg/"}, {"HOME", "/home/lab"}},
     {},
     {"/usr/bin/praxwen.SET", "/home/lab/cfg/c6x-loaders",
      "/home/lab/cfg/c6x-loaders/praxwen.SET"}},
    {"HOME/.config without XDG_CONFIG_HOME",
     "praxwen",
     {{"HOME", "/home/lab"}},
     {"/usr/bin/praxwen"},
     {"/usr/bin/praxwen.SET", "/home/lab/.config/c6x-loaders",
      "/home/lab/.config/c6x-loaders/praxwen.SET"}},
    {"a relative or empty XDG_CONFIG_HOME is passed over",
     "./voskram",
     {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/"}},
     {},
     {"./voskram.SET", "/.config/c6x-loaders", "/.config/c6x-loaders/voskram.SET"}},
    {"bare name found nowhere: only the user's folder",
     "praxwen",
     {{"XDG_CONFIG_HOME", "/cfg"}},
     {},
     {std::nullopt, "/cfg/c6x-loaders", "/cfg/c6x-loaders/praxwen.SET"}},
    {"neither variable", "/usr/bin/praxwen", {{"HOME", ""}}, {}, {"/usr/bin/praxwen.SET"}},
};

class WindowsPlaces : public testing::TestWithParam<PlacesCase> {};
TEST_P(WindowsPlaces, BesideTheExecutableAndInTheUsersFolder) {
  EXPECT_EQ(Places(frontend::WindowsSettingsPlaces, GetParam(), "C:\\WORK", "C:\\BIN"),
            GetParam().places)
      << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Cases, WindowsPlaces, testing::ValuesIn(WINDOWS_PLACES_CASES));

class PosixPlaces : public testing::TestWithParam<PlacesCase> {};
TEST_P(PosixPlaces, BesideTheExecutableAndInTheUsersFolder) {
  // /usr/bin is the only PATH entry, so the row with /usr/bin/praxwen among its files finds its
  // bare name there.
  EXPECT_EQ(Places(frontend::PosixSettingsPlaces, GetParam(), "/home/lab", "/usr/bin"),
            GetParam().places)
      << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Cases, PosixPlaces, testing::ValuesIn(POSIX_PLACES_CASES));

struct ChoiceCase {
  const char* what;
  bool besideFormed;
  const char* beside;   // what stands beside: "", "file" or "fifo"
  bool folderWritable;  // the executable's folder takes new files
  bool userFolder;      // the environment names the user's folder
  bool userFile;        // a file in the user's folder
  const char* read;     // "beside", "user" or ""
  const char* write;    // "beside", "user" or ""
};

// A folder that takes new files settles it for beside, even with nothing there yet and a file in
// the user's folder. Otherwise the user's file is written, and read if it exists; if not, the file
// beside supplies the first values, so read and write name different files. A FIFO beside sends
// both to the user's folder although the executable's folder is writable. With no user's folder,
// beside is kept even where its folder takes no new files.
const ChoiceCase CHOICE_CASES[] = {
    {"a portable copy ignores another copy's file", true, "", true, true, true, "beside", "beside"},
    {"a file beside in a writable folder", true, "file", true, true, true, "beside", "beside"},
    {"a FIFO beside: the user's folder", true, "fifo", true, true, true, "user", "user"},
    {"installed: the user's own file", true, "file", false, true, true, "user", "user"},
    {"installed: first values from beside", true, "file", false, true, false, "beside", "user"},
    {"installed, nothing anywhere", true, "", false, true, false, "", "user"},
    {"executable not found", false, "", false, true, true, "user", "user"},
    {"installed, no user's folder", true, "file", false, false, false, "beside", "beside"},
    {"no place at all", false, "", false, false, false, "", ""},
};

// Both arms need a common type: the optional built on the right lets nullopt convert to an empty
// optional string.
std::optional<std::string> Named(const char* name) {
  return *name == '\0' ? std::nullopt : std::optional<std::string>(name);
}

class SettingsFileChoice : public testing::TestWithParam<ChoiceCase> {};
TEST_P(SettingsFileChoice, IsTheOneBesideWhereItsFolderCanBeWrittenElseTheUsersOwn) {
  const ChoiceCase& c = GetParam();
  // The places are plain labels, not real paths, so the lookups below can answer by comparing
  // them.
  frontend::SettingsPlaces places{.besideExecutable =
                                      c.besideFormed ? Named("beside") : std::nullopt};
  if (c.userFolder) {
    places.userFolder = "folder";
    places.inUserFolder = "user";
  }
  const std::string standing = c.beside;
  const frontend::PlaceLookup lookup{
      .exists =
          [&](const std::string& path) {
            // A FIFO exists but is not a regular file, the one case in which this answer and the
            // next one differ.
            return path == "beside" ? !standing.empty() : path == "user" && c.userFile;
          },
      .isRegularFile =
          [&](const std::string& path) {
            return path == "beside" ? standing == "file" : path == "user" && c.userFile;
          },
      .folderTakesNewFiles =
          [&](const std::string& path) { return path == "beside" && c.folderWritable; }};
  const frontend::SettingsFile expected{
      .read = Named(c.read),
      .write = Named(c.write),
      .folderToMake = std::string(c.write) == "user" ? Named("folder") : std::nullopt};
  EXPECT_EQ(ChooseSettingsFile(places, lookup), expected) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileChoice, testing::ValuesIn(CHOICE_CASES));

}  // namespace
