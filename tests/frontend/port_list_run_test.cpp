// --list-ports as both programs run it: the list and nothing else, exit
// code 0, and no settings file read or written, with or without --json.
// Natively the list is this machine's, as the platform finds it; under wine
// it is whatever wine's SetupAPI and registry answer, COM names each.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "frontend/port_list.h"
#include "tests/support/run_program.h"

namespace {

std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Each line a port's COM name and its device, or the one line of none.
void ExpectWindowsList(const std::string& text) {
  if (text == "No serial ports found\n") return;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.starts_with("COM") && line.find("  \\\\.\\COM") != std::string::npos) << line;
}

TEST(PortListRun, PrintsTheListAloneAndTouchesNoSettings) {
  for (const char* built : {PRAXWEN_PATH, VOSKRAM_PATH}) {
    SCOPED_TRACE(built);
    const ScratchDirectory scratch;
    const std::filesystem::path program = scratch.LinkProgram(built);
    // A settings file that would name the port, if it were read.
    const std::string settings = "PORT=COM2\r\nBAUD=38400\r\nMODE=f\r\n";
    scratch.WriteFile(program.stem().string() + ".SET", settings);
    const std::set<std::string> before = FilesIn(scratch.Path());
    for (const bool asJson : {false, true}) {
      std::vector<std::string> arguments = {"DEMO", "-C3", "--list-ports"};
      if (asJson) arguments.emplace_back("--json");
      const ProgramResult result = RunProgram(
          {.program = program, .arguments = arguments, .workingDirectory = scratch.Path()});
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.standardError, "");
      if (IsWindowsProgram(program)) {
        if (asJson)
          EXPECT_TRUE(result.standardOutput.starts_with("[") &&
                      result.standardOutput.ends_with("]\n"))
              << result.standardOutput;
        else
          ExpectWindowsList(result.standardOutput);
      } else {
        const auto ports = platform::ListSerialPorts("/");
        EXPECT_EQ(result.standardOutput,
                  asJson ? frontend::PortListJson(ports) : frontend::PortListText(ports));
      }
    }
    EXPECT_EQ(FilesIn(scratch.Path()), before);
    EXPECT_EQ(scratch.ReadFile(program.stem().string() + ".SET"), settings);
  }
}

}  // namespace
