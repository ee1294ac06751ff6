#pragma once
// One loader run as a user starts it, against a simulator process: the
// program linked into a scratch directory (its settings file lands there),
// the lane files written there, COM1 naming the simulator, TZ=UTC so that
// the .X0 file's date is known.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/boardsim_process.h"
#include "tests/support/run_program.h"

// The date every written .X0 file carries: 21.03.1999 14:05:09 UTC.
inline const std::vector<int> LANE_FILE_DATE{21, 3, 99, 14, 5, 9};

class LoaderRun {
 public:
  LoaderRun(const BoardsimProcess& board, const std::filesystem::path& builtProgram);

  // name.X0 to name.X3, the .X0 file dated LANE_FILE_DATE.
  void WriteProgram(const std::string& name, const std::array<std::string, 4>& lanes) const;
  // The four lane files name.X0 to name.X3 of a directory.
  void CopyProgram(const std::string& name, const std::filesystem::path& directory) const;

  // The folder the program is linked into and run in.
  const std::filesystem::path& Directory() const { return scratch.Path(); }
  // The linked program, as it is started.
  const std::filesystem::path& Program() const { return program; }

  // The settings file beside the linked program.
  void WriteSettings(const std::string& text);
  std::string Settings() const;
  // Neither rewritten nor changed since WriteSettings.
  bool SettingsUntouched() const;

  ProgramResult Run(std::vector<std::string> arguments,
                    std::chrono::milliseconds timeLimit = std::chrono::seconds(15)) const;
  // Run as launch (its program, arguments, COM1, TZ and directory filled in).
  ProgramResult RunAs(ProgramLaunch launch) const;
  // COM1 names this device instead of the board.
  void ReachBoardAt(std::string otherDevice) { device = std::move(otherDevice); }
  // Run, with a key ("x") arriving on standard input that long after the start.
  ProgramResult RunPressingAKeyAfter(std::chrono::milliseconds delay,
                                     std::vector<std::string> arguments) const;

 private:
  ProgramLaunch Launch(std::vector<std::string> arguments) const;

  std::string device;
  ScratchDirectory scratch;
  std::filesystem::path program;
  std::filesystem::path settingsPath;
  std::filesystem::file_time_type settingsWritten{};
};

// The console with what differs from run to run replaced: the banner's
// notice after the version by "<notice>", the times of the connection and
// download lines by "<ms>" and "<seconds>".
std::string NormalizedConsole(const std::string& console);

// The normalized console of a run of the program with that banner title,
// from the banner to "Connected To Target", with the lane files of name.
std::string ConsoleUpToConnection(const std::string& bannerTitle, const std::string& name);

// The console of a run that waited for CTS until it ended: what the program
// prints up to the wait (as ConsoleUpToConnection without its last line),
// then "*" and nothing else (gtest assertions).
void ExpectOnlyStarsAfterTheLaneFiles(const std::string& bannerTitle, const std::string& name,
                                      const std::string& console);

// A run that ended left the line without flow control and RTS low, as the
// connection's report says (gtest assertions).
void ExpectLineLeftSane(const nlohmann::json& report);

// The kinds of the commands in a connection report, in order.
std::vector<std::string> CommandKinds(const nlohmann::json& report);

// A hex byte string of the report ("02 00 10") as bytes.
std::vector<std::uint8_t> ReportBytes(const std::string& hexPairs);

// Twenty records: the loader prints long after its first output.
std::array<std::string, 4> TwentyRecords();

// An onOutput watcher that sends the signal once text shows; sent says
// whether it did.
std::function<bool(pid_t, const std::string&)> SignalWhenShown(const std::string& text, int signal,
                                                               bool& sent);

// The examples/ folder of the source tree.
std::filesystem::path ExamplesDirectory();
