// What ends a run from outside the loader: a reader of its output that goes
// away, a hang-up or Ctrl-\ at any phase, Ctrl-C, Ctrl-\ or SIGTERM before
// the port is open, and Ctrl-Z with fg during the CTS wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/loader_run.h"
#include "tests/support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;

// Runs real loader programs against a board process, disturbs them part way, and judges the runs
// by exit code, ending signal, printed text and the board's report of the line. Most tests go
// through LoaderRun::RunAs, which sends a signal either once a given text has shown or after a
// fixed delay. A signal counts as handled when the process exits by itself with code 2 and is not
// killed by it. The last test forks the loader onto a pseudo-terminal itself, since it has to stop
// and continue the child and look at the terminal's modes in between.
struct LoaderChoice {
  const char* name;
  const char* program;
  std::vector<std::string> options;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const LoaderChoice& loader, std::ostream* out) { *out << loader.name; }

// The names become the last part of the test names, so they must be unique and hold only letters,
// digits and underscores.
const LoaderChoice LOADERS[] = {
    {"Praxwen", PRAXWEN_PATH, {}},
    {"VoskramSave", VOSKRAM_PATH, {"-Ms"}},
    {"VoskramFast", VOSKRAM_PATH, {"-Mf"}},
};

// The file name comes first, then the options: {"DEMO"} for Praxwen, {"DEMO", "-Ms"} for
// VoskramSave.
std::vector<std::string> Arguments(const LoaderChoice& loader) {
  std::vector<std::string> arguments{"DEMO"};
  arguments.insert(arguments.end(), loader.options.begin(), loader.options.end());
  return arguments;
}

// Either section of the report is enough, so one check serves the loaders whichever way they start
// the program. Comparing JSON values directly makes a null or a value of another type count as not
// started.
bool ProgramStarted(const nlohmann::json& report) {
  return report["flash"]["startResult"] == 1 || report["ram"]["started"] == true;
}

class RunEndedFromOutside : public ::testing::TestWithParam<LoaderChoice> {};

// | head -c 100: the reader goes away after the first piece of output. The
// load goes on to its normal end, exit code 0, the program started.
TEST_P(RunEndedFromOutside, OutputThatGoesAwayLetsTheLoadEndNormally) {
  BoardsimProcess board;
  LoaderRun run(board, GetParam().program);
  run.WriteProgram("DEMO", TwentyRecords());
  const ProgramResult result =
      run.RunAs({.arguments = Arguments(GetParam()),
                 .onOutput = [](pid_t, const std::string&) { return true; }});
  // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Signal 0
  // shows that the loader outlived it.
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  const nlohmann::json report = board.WaitForReports(1).at(0);
  EXPECT_TRUE(ProgramStarted(report));
  ExpectLineLeftSane(report);
}

// A hang-up of the terminal or Ctrl-\ in the middle of the download ends
// the run as SIGTERM does: exit code 2, nothing more sent, the line left
// sane.
TEST_P(RunEndedFromOutside, HangUpOrQuitDuringTheDownloadEndsTheRunWithTheLineSane) {
  for (const int signalNumber : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    // A fresh board for each signal, so that the first report belongs to this run and not to the
    // one before.
    BoardsimProcess board({"--pace"});
    LoaderRun run(board, GetParam().program);
    run.WriteProgram("DEMO", TwentyRecords());
    bool signalled = false;
    const ProgramResult result =
        run.RunAs({.arguments = Arguments(GetParam()),
                   .onOutput = SignalWhenShown("Writing Target Address", signalNumber, signalled)});
    // If the text never showed, no signal was sent and the checks below would judge an undisturbed
    // run.
    EXPECT_TRUE(signalled);
    EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput.find("Bytes Loaded"), std::string::npos);
    const nlohmann::json report = board.WaitForReports(1).at(0);
    EXPECT_FALSE(ProgramStarted(report));
    ExpectLineLeftSane(report);
  }
}

INSTANTIATE_TEST_SUITE_P(Loaders, RunEndedFromOutside, ::testing::ValuesIn(LOADERS),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST, outside the Loaders instantiation, so it runs once and with Praxwen only. The "*"
// the loader prints while it waits for CTS is the cue to send the signal.
TEST(RunEndedFromOutside, HangUpOrQuitDuringTheCtsWaitEndsTheRunWithTheLineSane) {
  for (const int signalNumber : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    BoardsimProcess board({"--cts-never-ready"});
    LoaderRun run(board, PRAXWEN_PATH);
    run.WriteProgram("DEMO", TwentyRecords());
    bool signalled = false;
    const ProgramResult result = run.RunAs(
        {.arguments = {"DEMO"}, .onOutput = SignalWhenShown("*", signalNumber, signalled)});
    EXPECT_TRUE(signalled);
    EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitCode, 2);
    ExpectLineLeftSane(board.WaitForReports(1).at(0));
  }
}

// A server that takes the connection and never answers: the loader is still
// agreeing on RFC 2217 (up to 5 s) when the signal comes.
class SilentServer {
 public:
  // Nothing here accepts the connection: the kernel completes it for a listening socket, so the
  // loader connects and then hears nothing. The port is known only after ListenOnLoopback has
  // filled it in, so the URL is built last.
  SilentServer() {
    std::uint16_t port = 0;
    listener = ListenOnLoopback(port);
    if (listener < 0) throw std::runtime_error("silent server");
    url = "rfc2217://127.0.0.1:" + std::to_string(port);
  }
  ~SilentServer() { ::close(listener); }
  std::string url;

 private:
  int listener = -1;
};

struct EarlySignal {
  const char* name;
  int number;
};

void PrintTo(const EarlySignal& signal, std::ostream* out) { *out << signal.name; }

class SignalBeforeThePortIsOpen : public ::testing::TestWithParam<EarlySignal> {};

// Everything printed so far reaches the pipe, and the exit code is 2.
TEST_P(SignalBeforeThePortIsOpen, EndsTheRunWithItsOutputFlushed) {
  BoardsimProcess board;
  SilentServer server;
  LoaderRun run(board, PRAXWEN_PATH);
  run.ReachBoardAt(server.url);
  run.WriteProgram("DEMO", TwentyRecords());
  const ProgramResult result =
      run.RunAs({.arguments = {"DEMO"}, .signals = {{500ms, GetParam().number}}});
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exitCode, 2);
  // Ended by the signal: a loader that gave up on the silent server first
  // would have said that it does not offer RFC 2217.
  EXPECT_TRUE(result.standardOutput.ends_with("Loading File: DEMO.X3\n")) << result.standardOutput;
}

TEST_P(SignalBeforeThePortIsOpen, AtTheNamePromptEndsTheRunWithItsOutputFlushed) {
  BoardsimProcess board;
  LoaderRun run(board, VOSKRAM_PATH);
  // No file name is given, so the loader asks for one. The answer is due after 3 s and the signal
  // after 300 ms, which catches the loader still waiting at the prompt.
  const ProgramResult result = run.RunAs(
      {.standardInput = "DEMO\n", .inputDelay = 3s, .signals = {{300ms, GetParam().number}}});
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(result.standardOutput.ends_with("File To Load : \n")) << result.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBeforeThePortIsOpen,
                         ::testing::Values(EarlySignal{"Interrupt", SIGINT},
                                           EarlySignal{"Terminate", SIGTERM},
                                           EarlySignal{"Quit", SIGQUIT},
                                           EarlySignal{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The terminal's local modes as the loader's controlling terminal has them.
tcflag_t LocalModes(const std::string& terminalName) {
  // O_NOCTTY keeps the open from making this the test's own controlling terminal.
  const int terminal = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
  termios modes{};
  const bool read = terminal >= 0 && ::tcgetattr(terminal, &modes) == 0;
  if (terminal >= 0) ::close(terminal);
  // Only the two masked bits can be set in a good result, so all ones marks a failed look and
  // equals neither 0 nor ICANON | ECHO.
  return read ? modes.c_lflag & (ICANON | ECHO) : ~tcflag_t{0};
}

// Polls because the loader changes the modes in its own time: 200 looks 10 ms apart, about 2 s
// before giving up.
bool ModesBecome(const std::string& terminalName, tcflag_t modes) {
  for (int look = 0; look < 200; ++look) {
    if (LocalModes(terminalName) == modes) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Reads what the loader printed until text appears (or 5 s pass).
bool OutputShows(int console, std::string& output, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Searches all the output gathered so far, so a text split between two reads is still found. The
  // 100 ms limit on poll lets the deadline be checked while the loader is silent.
  while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{console, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(console, chunk, sizeof chunk);
    if (got <= 0) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  return output.find(text) != std::string::npos;
}

// Ctrl-Z hands the shell its terminal as it was; fg sets the key mode again,
// and a key then ends the wait.
TEST(KeyWatchAcrossCtrlZ, TheTerminalIsRestoredOnStopAndTheKeyModeSetAgainOnContinue) {
  BoardsimProcess board({"--cts-never-ready"});
  ScratchDirectory scratch;
  const std::filesystem::path program = scratch.LinkProgram(PRAXWEN_PATH);
  const std::array<std::string, 4> lanes = TwentyRecords();
  for (int lane = 0; lane < 4; ++lane)
    scratch.WriteFile("DEMO.X" + std::to_string(lane), lanes[lane]);
  // Built before the fork because putenv keeps the pointer and not a copy: the string must live
  // until the exec.
  const std::string device = "COM1=" + board.Url();

  int console = -1;
  char terminalName[128] = {};
  // The child gets the new terminal as its controlling terminal and standard streams. The parent
  // keeps the master side in console, and the name to look at the modes with.
  const pid_t child = ::forkpty(&console, terminalName, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::putenv(const_cast<char*>(device.c_str()));
    if (::chdir(scratch.Path().c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), "DEMO", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  const tcflag_t cooked = ICANON | ECHO;
  EXPECT_TRUE(OutputShows(console, output, "*")) << output;
  EXPECT_TRUE(ModesBecome(terminalName, 0)) << "no key mode during the CTS wait";

  ::kill(child, SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid return for a stop as well as for an exit. The modes are then read
  // once, without polling, because a stopped loader can no longer change them: it must have
  // restored them before it stopped.
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(LocalModes(terminalName), cooked) << "the stopped loader left its key mode";

  ::kill(child, SIGCONT);
  EXPECT_TRUE(ModesBecome(terminalName, 0)) << "no key mode after continuing";
  // Sent without a line feed, so it reaches the loader only with ICANON off. That is why the key
  // mode is awaited first.
  ASSERT_EQ(::write(console, "k", 1), 1);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  pid_t ended = 0;
  // Looks for the end without blocking and keeps emptying the terminal meanwhile, since a loader
  // blocked on a full terminal buffer could not exit.
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    char drain[256];
    pollfd readable{console, POLLIN, 0};
    if (::poll(&readable, 1, 50) > 0) (void)::read(console, drain, sizeof drain);
  }
  // Still running at the deadline: kill and reap it, so that no child outlives the test.
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the key did not end the wait";
  } else {
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
  ::close(console);
  ExpectLineLeftSane(board.WaitForReports(1).at(0));
}

}  // namespace
