/*
 * Runs boardsim as a child process for tests and gives access to its address, output, exit code
 * and JSON reports. Both constructors build a command line, spawn the child and return once a file
 * it makes in the scratch directory shows it is ready. Readiness, exit and reports are all found
 * by polling against a deadline. The child's process id is the shared state: -1 means there is
 * nothing left to signal or reap.
 */
#include "tests/support/boardsim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto POLL_STEP = std::chrono::milliseconds(5);

// Waits for the child until the deadline; true when it ended.
bool WaitForExit(pid_t child, Clock::time_point deadline, int& status) {
  // waitpid has no time limit of its own, so it is polled with WNOHANG. The child is checked
  // before the clock, so even a deadline already past gets one look; an interrupted call is simply
  // tried again.
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return true;
    if (done < 0 && errno != EINTR)
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(POLL_STEP);
  }
}

}  // namespace

std::filesystem::path BoardsimPath() {
  // A variable set to the empty string counts as unset.
  const char* chosen = std::getenv("LOADERS_BOARDSIM");
  return chosen != nullptr && *chosen != '\0' ? chosen : BOARDSIM_PATH;
}

BoardsimProcess::BoardsimProcess(std::vector<std::string> options) {
  const std::filesystem::path program = BoardsimPath();
  underWine = IsWindowsProgram(program);
  const auto fileArgument = [this](const std::filesystem::path& file) {
    return underWine ? WindowsPath(file) : file.string();
  };
  const std::string portFile = (directory.Path() / "port").string();
  std::vector<std::string> arguments{program.string(), "--port-file", fileArgument(portFile),
                                     "--report", fileArgument(directory.Path() / "report.json")};
  // Wine becomes the program started and boardsim's path its first argument.
  if (underWine) arguments.insert(arguments.begin(), WineProgram());
  arguments.insert(arguments.end(), options.begin(), options.end());
  Spawn(std::move(arguments), underWine ? WineVariables() : std::vector<std::string>{});

  WaitUntil(
      [&] {
        std::ifstream file(portFile);
        return static_cast<bool>(file >> port);  // written whole, once listening
      },
      std::chrono::seconds(underWine ? 20 : 5), "did not start listening");
  url = "rfc2217://127.0.0.1:" + std::to_string(port);
}

// Starts BOARDSIM_PATH itself, whatever LOADERS_BOARDSIM says; the address is the link's path and
// no port is read.
BoardsimProcess::BoardsimProcess(OnPseudoTerminal, std::vector<std::string> options) {
  const std::filesystem::path link = directory.Path() / "board";
  std::vector<std::string> arguments{BOARDSIM_PATH, "--pty", link.string(), "--report",
                                     (directory.Path() / "report.json").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  Spawn(std::move(arguments), {});
  // The link is made once the side channel listens and the report exists.
  WaitUntil([&] { return std::filesystem::is_symlink(link); }, std::chrono::seconds(5),
            "made no pseudo-terminal");
  url = link.string();
}

void BoardsimProcess::Spawn(std::vector<std::string> arguments,
                            std::vector<std::string> variables) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The caller's variables stay ahead of the inherited ones. The pointers are taken only after the
  // last append, since growing the vector can move the strings.
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  const std::string outputFile = (directory.Path() / "output").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Sharing one open file keeps both streams in the order written, which two separate opens would
  // not.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error and leaves the id unspecified on failure, so it must not reach
    // Stop().
    child = -1;
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawned));
  }
}

void BoardsimProcess::WaitUntil(const std::function<bool()>& ready, std::chrono::seconds timeLimit,
                                const char* notReady) {
  const auto deadline = Clock::now() + timeLimit;
  while (!ready()) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      // The child has been reaped here, so its id may be reused and must not be signalled later.
      child = -1;
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      throw std::runtime_error("boardsim ended at once:\n" + Output());
    }
    if (Clock::now() >= deadline) {
      // Called from a constructor, a throw skips the destructor, so the child has to be ended
      // here.
      Stop();
      throw std::runtime_error(std::string("boardsim ") + notReady + ":\n" + Output());
    }
    std::this_thread::sleep_for(POLL_STEP);
  }
}

BoardsimProcess::~BoardsimProcess() { Stop(); }

int BoardsimProcess::Stop() {
  // A repeated call, such as the destructor's after a test's own, returns the stored code.
  if (child < 0) return exitCode;
  ::kill(child, underWine ? SIGINT : SIGTERM);
  int status = 0;
  if (!WaitForExit(child, Clock::now() + std::chrono::seconds(5), status)) {
    ::kill(child, SIGKILL);
    WaitForExit(child, Clock::now() + std::chrono::seconds(5), status);
    // Replaces the killed child's status, so a forced end gives -1, as does death by a signal.
    status = -1;
  }
  child = -1;
  exitCode = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode;
}

nlohmann::json BoardsimProcess::Reports() const {
  // A file read while boardsim appends a connection's report does not parse
  // until the append is done.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    const std::string text = directory.ReadFile("report.json");
    // No text yet means no reports, an empty array whose size callers can compare.
    if (text.empty()) return nlohmann::json::array();
    nlohmann::json reports = nlohmann::json::parse(text, nullptr, false);
    // The earlier parse only marks bad text as discarded; once time is up this one throws, with
    // the parser's message.
    if (!reports.is_discarded() || Clock::now() >= deadline) return nlohmann::json::parse(text);
    std::this_thread::sleep_for(POLL_STEP);
  }
}

// On time-out it returns the reports there are, possibly fewer than count, so callers check the
// size.
nlohmann::json BoardsimProcess::WaitForReports(std::size_t count,
                                               std::chrono::milliseconds timeLimit) const {
  const auto deadline = Clock::now() + timeLimit;
  for (;;) {
    nlohmann::json reports = Reports();
    if (reports.size() >= count || Clock::now() >= deadline) return reports;
    std::this_thread::sleep_for(POLL_STEP);
  }
}

nlohmann::json BoardsimProcess::StopAndReadReports() {
  // With the child gone, no append can be under way during the read.
  Stop();
  return Reports();
}

std::string BoardsimProcess::Output() const { return directory.ReadFile("output"); }
