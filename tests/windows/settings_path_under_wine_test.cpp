// praxwen.exe under wine, started in each way a Windows user can start it:
// the settings file it writes must lie beside it under the name that the
// Windows rules give (".EXE" appended unless the exact text ".EXE" is in the
// path, a bare name looked up in the current directory and then PATH).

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
  bool inTools;           // started in TOOLS, else in another folder
  bool toolsInPath;       // TOOLS on PATH (after a folder without it)
  const char* settingsFile;  // expected in TOOLS; nullptr: none anywhere
};

const StartCase kCases[] = {
    {"FullPathUpperCase", "PRAXWEN.EXE", "@\\PRAXWEN.EXE", false, false, "PRAXWEN.SET"},
    {"FullPathWithoutExtension", "PRAXWEN.EXE", "@\\PRAXWEN", false, false, "PRAXWEN.SET"},
    {"FullPathLowerCaseExtension", "praxwen.exe", "@\\praxwen.exe", false, false,
     "praxwen.exe.SET"},
    {"BareNameInCurrentDirectory", "praxwen.exe", "praxwen", true, false, "praxwen.SET"},
    {"BareNameThroughPath", "praxwen.exe", "praxwen", false, true, "praxwen.SET"},
    {"DotBackslashName", "praxwen.exe", ".\\praxwen", true, false, "praxwen.SET"},
    {"BareNameFoundNowhere", "praxwen.exe", "praxwen", false, false, nullptr},
};

class SettingsPathUnderWine : public ::testing::TestWithParam<StartCase> {};

std::set<std::string> SettingsFilesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == ".SET") names.insert(entry.path().filename().string());
  return names;
}

TEST_P(SettingsPathUnderWine, SettingsFileLiesWhereTheWindowsRulesSay) {
  const StartCase& c = GetParam();
  ScratchDirectory scratch;
  const fs::path tools = scratch.path() / "TOOLS";
  const fs::path work = scratch.path() / "WORK";
  const fs::path bin = scratch.path() / "BIN";
  for (const auto& folder : {tools, work, bin}) fs::create_directory(folder);
  fs::create_symlink(fs::path(std::getenv("LOADERS_WINE_BUILD")) / "praxwen.exe",
                     tools / c.executable);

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
  const std::string notice =
      c.settingsFile ? "" : "\nSettings Not Saved: The Program's Own Folder Was Not Found\n";
  EXPECT_NE(result.standardOutput.find("Using Port  : COM3\n" + notice +
                                       "\nCan't Open File NONAME.X0\n"),
            std::string::npos)
      << result.standardOutput;
  std::set<std::string> expected;
  if (c.settingsFile) expected.insert(c.settingsFile);
  EXPECT_EQ(SettingsFilesIn(tools), expected);
  EXPECT_TRUE(SettingsFilesIn(work).empty());
  if (c.settingsFile) {
    std::ifstream file(tools / c.settingsFile, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "PORT=COM3\r\nBAUD=115200\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, SettingsPathUnderWine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
