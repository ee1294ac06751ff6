// The address line of the record loop on a terminal shows the share sent,
// the rate and the time left beside the address; piped, it stays as it was.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/lane_texts.h"

namespace {

using namespace std::chrono_literals;

struct TerminalRun {
  std::string output;  // as the terminal received it (line feeds as "\r\n")
  int exitCode = -1;
};

// Runs the program in scratch on a new pseudo-terminal, with COM1 naming the
// board, and reads what it shows until it ends (killed after 15 s).
TerminalRun RunOnATerminal(const std::filesystem::path& program,
                           const std::filesystem::path& directory, const std::string& boardUrl,
                           const std::vector<std::string>& arguments) {
  const std::string device = "COM1=" + boardUrl;
  std::vector<std::string> argvText{program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  int console = -1;
  const pid_t child = ::forkpty(&console, nullptr, nullptr, nullptr);
  if (child < 0) return {};
  if (child == 0) {
    ::putenv(const_cast<char*>(device.c_str()));
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    pollfd readable{console, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(console, chunk, sizeof chunk);
    if (got <= 0) break;  // the child is gone: its terminal hung up
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(console);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

struct ShownLine {
  std::string address;
  std::string figures;  // after "(HEX)"
};

// Every rewrite of the address line, as shown.
std::vector<ShownLine> AddressLines(const std::string& output) {
  static const std::regex ADDRESS_LINE(
      "\rWriting Target Address: ([0-9A-F]{8})\\(HEX\\)([^\r\n]*)");
  std::vector<ShownLine> lines;
  for (auto match = std::sregex_iterator(output.begin(), output.end(), ADDRESS_LINE);
       match != std::sregex_iterator(); ++match)
    lines.push_back({(*match)[1], (*match)[2]});
  return lines;
}

TEST(TerminalProgress, TheShareRisesToAHundredPercentBesideTheAddress) {
  BoardsimProcess board({"--pace"});
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", TwentyRecords());
  const TerminalRun shown = RunOnATerminal(run.Program(), run.Directory(), board.Url(),
                                           {"DEMO", "-Ms", "--settings=none", "--no-key"});
  ASSERT_EQ(shown.exitCode, 0) << shown.output;

  const std::vector<ShownLine> lines = AddressLines(shown.output);
  // One per record, then the last one again once it is all sent.
  ASSERT_EQ(lines.size(), 21U) << shown.output;
  static const std::regex FIGURES(
      " +([0-9]+)%  (--\\.-|[0-9]+\\.[0-9]) KB/s  (-:--|[0-9]+:[0-9]{2}) left *");
  int share = -1;
  std::size_t width = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    SCOPED_TRACE(index);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[index].figures, match, FIGURES)) << lines[index].figures;
    const int now = std::stoi(match[1]);
    EXPECT_GE(now, share);
    share = now;
    // Never narrower than a line before it, so that none leaves a tail.
    EXPECT_GE(lines[index].figures.size(), width);
    width = lines[index].figures.size();
  }
  EXPECT_EQ(std::stoi(std::regex_replace(lines.front().figures, FIGURES, "$1")), 0);
  EXPECT_EQ(share, 100);
  EXPECT_EQ(lines.back().address, lines[19].address);
  EXPECT_NE(lines.back().figures.find("0:00 left"), std::string::npos) << lines.back().figures;
  EXPECT_NE(shown.output.find("\r\n\r\nDEMO Started At Address 00000400(HEX)\r\n"),
            std::string::npos);
}

TEST(TerminalProgress, PipedTheAddressLineStaysAsItWas) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  run.WriteProgram("DEMO", TwentyRecords());
  const ProgramResult result = run.Run({"DEMO", "-Ms", "--settings=none"});
  ASSERT_EQ(result.exitCode, 0) << result.standardOutput;
  const std::vector<ShownLine> lines = AddressLines(result.standardOutput);
  ASSERT_EQ(lines.size(), 20U);
  for (const ShownLine& line : lines) EXPECT_EQ(line.figures, "") << line.address;
  EXPECT_NE(result.standardOutput.find("(HEX)\n"), std::string::npos);
}

}  // namespace
