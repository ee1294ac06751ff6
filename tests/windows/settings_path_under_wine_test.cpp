// praxwen.exe under wine, started in each way a Windows user can start it:
// the settings file it writes must lie beside it under the name that the
// Windows rules give (".EXE" appended unless the exact text ".EXE" is in the
// path, a bare name looked up in the current directory and then PATH), or
// under that name in %APPDATA%\c6x-loaders when it cannot be written there.
// wine sets APPDATA itself (in its prefix), so the cases that write there
// use names of their own: other tests must not find their files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

struct StartCase {
  const char* name;
  const char* executable;  // the file's name in TOOLS
  // argv[0]: "@" stands for TOOLS in Windows form.
  const char* startedAs;
  bool inTools;              // started in TOOLS, else in another folder
  bool toolsInPath;          // TOOLS on PATH (after a folder without it)
  const char* settingsFile;  // expected in TOOLS; nullptr: none there
  bool folderBeside;         // a folder in TOOLS takes the settings file's name
  const char* inUserFolder;  // expected in %APPDATA%\c6x-loaders; nullptr: none
};

const StartCase CASES[] = {
    {"FullPathUpperCase", "PRAXWEN.EXE", "@\\PRAXWEN.EXE", false, false, "PRAXWEN.SET", false,
     nullptr},
    {"FullPathWithoutExtension", "PRAXWEN.EXE", "@\\PRAXWEN", false, false, "PRAXWEN.SET", false,
     nullptr},
    {"FullPathLowerCaseExtension", "praxwen.exe", "@\\praxwen.exe", false, false, "praxwen.exe.SET",
     false, nullptr},
    {"BareNameInCurrentDirectory", "praxwen.exe", "praxwen", true, false, "praxwen.SET", false,
     nullptr},
    {"BareNameThroughPath", "praxwen.exe", "praxwen", false, true, "praxwen.SET", false, nullptr},
    {"DotBackslashName", "praxwen.exe", ".\\praxwen", true, false, "praxwen.SET", false, nullptr},
    {"BareNameFoundNowhere", "nowhere.exe", "nowhere", false, false, nullptr, false, "nowhere.SET"},
    {"OwnFolderTakesNoFile", "UNWRITABLE.EXE", "@\\UNWRITABLE.EXE", false, false, nullptr, true,
     "UNWRITABLE.SET"},
};

// %APPDATA%\c6x-loaders of wine's user in its prefix.
fs::path UserFolderUnderWine() {
  for (const auto& user : fs::directory_iterator(WinePrefix() / "drive_c" / "users"))
    if (fs::exists(user.path() / "AppData" / "Roaming"))
      return user.path() / "AppData" / "Roaming" / "c6x-loaders";
  return {};
}

class SettingsPathUnderWine : public ::testing::TestWithParam<StartCase> {};

std::set<std::string> SettingsFilesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().extension() == ".SET")
      names.insert(entry.path().filename().string());
  return names;
}

TEST_P(SettingsPathUnderWine, SettingsFileLiesWhereTheWindowsRulesSay) {
  const StartCase& c = GetParam();
  ScratchDirectory scratch;
  const fs::path tools = scratch.Path() / "TOOLS";
  const fs::path work = scratch.Path() / "WORK";
  const fs::path bin = scratch.Path() / "BIN";
  for (const auto& folder : {tools, work, bin}) fs::create_directory(folder);
  fs::create_symlink(fs::path(std::getenv("LOADERS_WINE_BUILD")) / "praxwen.exe",
                     tools / c.executable);
  if (c.folderBeside) fs::create_directory(tools / c.inUserFolder);
  const fs::path userFile = c.inUserFolder ? UserFolderUnderWine() / c.inUserFolder : fs::path();
  if (c.inUserFolder) fs::remove(userFile);

  std::string startedAs = c.startedAs;
  if (startedAs.front() == '@') startedAs = WindowsPath(tools) + startedAs.substr(1);
  // wine puts WINEPATH on the Windows PATH; the entry in quotes, as PATH may hold it.
  const std::string path = WindowsPath(bin) + ";\"" + WindowsPath(tools) + "\"";
  const ProgramResult result =
      RunProgram({.program = tools / c.executable,
                  .startedAs = startedAs,
                  .arguments = {"-C3", "NONAME"},
                  .environment = {{"WINEPATH", c.toolsInPath ? path : WindowsPath(bin)}},
                  .workingDirectory = c.inTools ? tools : work});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError, "");
  EXPECT_NE(result.standardOutput.find("Using Port  : COM3\n\nCan't Open File NONAME.X0\n"),
            std::string::npos)
      << result.standardOutput;
  std::set<std::string> expected;
  if (c.settingsFile) expected.insert(c.settingsFile);
  EXPECT_EQ(SettingsFilesIn(tools), expected);
  EXPECT_TRUE(SettingsFilesIn(work).empty());
  const fs::path written = c.settingsFile ? tools / c.settingsFile : userFile;
  std::ifstream file(written, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "PORT=COM3\r\nBAUD=115200\r\n") << written;
  if (c.inUserFolder) fs::remove(userFile);
}

INSTANTIATE_TEST_SUITE_P(Starts, SettingsPathUnderWine, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
