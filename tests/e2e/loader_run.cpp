/*
 * Sets up a scratch folder with a linked loader, its lane files and its settings, starts the
 * loader there, and turns its console and the board's report into values a test can compare.
 * Launch supplies the program, arguments, COM1, TZ and working directory for each way of starting;
 * its callers add a time limit, input or environment. WriteSettings has to come before
 * SettingsUntouched, which compares against the file time it stored. ConsoleUpToConnection yields
 * text in the form NormalizedConsole produces, so the two can be compared directly.
 */
#include "tests/e2e/loader_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/support/lane_texts.h"

// Members are built in the order the header declares them, so scratch exists before program and
// settingsPath use it.
LoaderRun::LoaderRun(const BoardsimProcess& board, const std::filesystem::path& builtProgram)
    : device(board.Url()),
      program(scratch.LinkProgram(builtProgram)),
      settingsPath(scratch.Path() / (builtProgram.filename().string() + ".SET")) {}

void LoaderRun::WriteProgram(const std::string& name,
                             const std::array<std::string, 4>& lanes) const {
  for (int lane = 0; lane < 4; ++lane) {
    scratch.WriteFile(name + ".X" + std::to_string(lane), lanes[lane]);
  }
  // Access time first, then modification time. Only .X0 is dated; the other lanes keep the time of
  // writing.
  const timeval dated[2] = {{922025109, 0}, {922025109, 0}};  // 1999-03-21 14:05:09 UTC
  const std::string x0 = (scratch.Path() / (name + ".X0")).string();
  if (::utimes(x0.c_str(), dated) != 0) throw std::runtime_error("utimes " + x0);
}

void LoaderRun::CopyProgram(const std::string& name, const std::filesystem::path& directory) const {
  for (int lane = 0; lane < 4; ++lane) {
    const std::string file = name + ".X" + std::to_string(lane);
    // Without copy options copy_file throws if the target exists, so a name can be copied in only
    // once.
    std::filesystem::copy_file(directory / file, scratch.Path() / file);
  }
}

void LoaderRun::WriteSettings(const std::string& text) {
  scratch.WriteFile(settingsPath.filename().string(), text);
  // Back-dated, so that a rewrite within the same clock tick still shows.
  std::filesystem::last_write_time(
      settingsPath, std::filesystem::last_write_time(settingsPath) - std::chrono::hours(1));
  // Read back instead of computed, since the file system may round what it stores.
  settingsWritten = std::filesystem::last_write_time(settingsPath);
}

std::string LoaderRun::Settings() const {
  return scratch.ReadFile(settingsPath.filename().string());
}

// Goes by the modification time alone, so rewriting the same text counts as touched; a deleted
// file throws.
bool LoaderRun::SettingsUntouched() const {
  return std::filesystem::last_write_time(settingsPath) == settingsWritten;
}

// COM1 takes device as it is now, so ReachBoardAt must be called before the run.
ProgramLaunch LoaderRun::Launch(std::vector<std::string> arguments) const {
  return {.program = program,
          .arguments = std::move(arguments),
          .environment = {{"COM1", device}, {"TZ", "UTC"}},
          .workingDirectory = scratch.Path()};
}

ProgramResult LoaderRun::Run(std::vector<std::string> arguments,
                             std::chrono::milliseconds timeLimit) const {
  ProgramLaunch launch = Launch(std::move(arguments));
  launch.timeLimit = timeLimit;
  return RunProgram(launch);
}

ProgramResult LoaderRun::RunAs(ProgramLaunch launch) const {
  // Moves the arguments out of launch; they are put back from filled below. Its other fields, such
  // as the time limit, stay the caller's.
  const ProgramLaunch filled = Launch(std::move(launch.arguments));
  launch.program = filled.program;
  launch.arguments = filled.arguments;
  launch.environment.insert(launch.environment.end(), filled.environment.begin(),
                            filled.environment.end());
  launch.workingDirectory = filled.workingDirectory;
  return RunProgram(launch);
}

ProgramResult LoaderRun::RunPressingAKeyAfter(std::chrono::milliseconds delay,
                                              std::vector<std::string> arguments) const {
  ProgramLaunch launch = Launch(std::move(arguments));
  launch.standardInput = "x";
  launch.inputDelay = delay;
  return RunProgram(launch);
}

void ExpectLineLeftSane(const nlohmann::json& report) {
  EXPECT_FALSE(report["finalHandshake"]) << "flow control left on";
  EXPECT_FALSE(report["finalRts"]) << "RTS left high";
}

std::string NormalizedConsole(const std::string& console) {
  std::string text = std::regex_replace(console, std::regex("^(\n[^\n]* V 3\\.0)[^\n]*"),
                                        "$1<notice>", std::regex_constants::format_first_only);
  text = std::regex_replace(text, std::regex("Target Connected In +[0-9]+ Milliseconds"),
                            "Target Connected In <ms> Milliseconds");
  text = std::regex_replace(text, std::regex("At Timestamp [0-9]+"), "At Timestamp <ms>");
  // The " +" takes in the padding: "Download Time =   2.4 Seconds" becomes "Download Time =
  // <seconds> Seconds". A time with two decimals would not match and would stay.
  return std::regex_replace(text, std::regex("Download Time = +[0-9]+\\.[0-9] Seconds"),
                            "Download Time = <seconds> Seconds");
}

// bannerTitle must end in a space, because "V 3.0" is appended directly. The port is fixed as
// COM1.
std::string ConsoleUpToConnection(const std::string& bannerTitle, const std::string& name) {
  std::string text = "\n" + bannerTitle + "V 3.0<notice>\n\nUsing Port  : COM1\n";
  for (int lane = 0; lane < 4; ++lane)
    text += "Loading File: " + name + ".X" + std::to_string(lane) + "\n";
  return text + "\nConnected To Target\n";
}

void ExpectOnlyStarsAfterTheLaneFiles(const std::string& bannerTitle, const std::string& name,
                                      const std::string& console) {
  std::string upToTheWait = ConsoleUpToConnection(bannerTitle, name);
  // Keeps the newline ending the .X3 line but drops the blank line after it, so the stars must
  // follow at once.
  upToTheWait.erase(upToTheWait.rfind("\nConnected To Target\n"));
  const std::string normalized = NormalizedConsole(console);
  // Must stop here on a mismatch: substr throws if the console is shorter than the prefix.
  ASSERT_TRUE(normalized.starts_with(upToTheWait)) << normalized;
  const std::string stars = normalized.substr(upToTheWait.size());
  EXPECT_FALSE(stars.empty());
  EXPECT_EQ(stars, std::string(stars.size(), '*')) << normalized;
}

std::vector<std::string> CommandKinds(const nlohmann::json& report) {
  std::vector<std::string> kinds;
  for (const auto& command : report.at("commands")) kinds.push_back(command.at("kind"));
  return kinds;
}

std::vector<std::uint8_t> ReportBytes(const std::string& hexPairs) {
  std::vector<std::uint8_t> bytes;
  std::istringstream pairs(hexPairs);
  // Ends at the first token that is not hex or at the end; "02 00 10" gives 2, 0, 16, and empty
  // text gives no bytes.
  for (unsigned value = 0; pairs >> std::hex >> value;)
    bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

std::filesystem::path ExamplesDirectory() { return std::filesystem::path(SOURCE_DIR) / "examples"; }

std::array<std::string, 4> TwentyRecords() {
  std::vector<ProgramRecord> records;
  // For k = 1: address 0x408, words 1, 0xFFFFFFFE and 7. Three words in steps of eight addresses
  // leave gaps, so no record adjoins the next.
  for (std::uint32_t k = 0; k < 20; ++k) records.push_back({0x400 + 8 * k, {k, ~k, 7 * k}});
  return LaneTexts(records, 0x400);
}

std::function<bool(pid_t, const std::string&)> SignalWhenShown(const std::string& text, int signal,
                                                               bool& sent) {
  // sent is held by reference and must outlive the watcher; text and signal are copied. Once sent
  // is true, no second signal goes out.
  return [&sent, text, signal](pid_t child, const std::string& output) {
    if (!sent && output.find(text) != std::string::npos) {
      ::kill(child, signal);
      sent = true;
    }
    return false;
  };
}
