// Where each platform's rules put the settings file, for each way of starting
// the program, with the file system and PATH given.

#include "frontend/settings_path.h"

#include <gtest/gtest.h>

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

std::optional<std::string> Form(decltype(&WindowsSettingsPath) rules, const PathCase& c) {
  const FileLookup lookup{
      .isFile = [&](const std::string& path) { return c.existingFiles.count(path) > 0; },
      .currentDirectory = c.currentDirectory,
      .pathVariable = c.pathVariable,
  };
  return rules(c.startedAs, lookup);
}

const std::string kLongDirectory = "C:\\" + std::string(260, 'D');

const PathCase kWindowsCases[] = {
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
     kLongDirectory + ";C:\\TOOLS",
     {kLongDirectory + "\\praxwen.EXE", "C:\\TOOLS\\praxwen.EXE"},
     "C:\\TOOLS\\praxwen.SET"},
    {"C:\\MY.EXE.DIR\\praxwen", "C:\\WORK", "", {}, "C:\\MY.EXE.DIR\\praxwen.SET"},
    {"praxwen", "C:\\WORK", "C:\\BIN", {}, std::nullopt},
    {"", "C:\\WORK", "C:\\BIN", {"C:\\BIN\\.EXE"}, std::nullopt},
};

const PathCase kPosixCases[] = {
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
  EXPECT_EQ(Form(WindowsSettingsPath, GetParam()), GetParam().settingsPath);
}
INSTANTIATE_TEST_SUITE_P(Cases, WindowsPathRules, testing::ValuesIn(kWindowsCases));

class PosixPathRules : public testing::TestWithParam<PathCase> {};
TEST_P(PosixPathRules, FormSettingsPath) {
  EXPECT_EQ(Form(PosixSettingsPath, GetParam()), GetParam().settingsPath);
}
INSTANTIATE_TEST_SUITE_P(Cases, PosixPathRules, testing::ValuesIn(kPosixCases));

}  // namespace
