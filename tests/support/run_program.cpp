/*
 * Runs a child process on three pipes and gathers its output, exit status and peak memory.
 * RunProgram prepares arguments and environment before the fork, going through a wine launcher for
 * an .exe. The child then only sets up its streams and folder and execs, while the parent feeds
 * input, sends timed signals, collects both outputs and watches the deadline in one poll loop.
 * Pipe ends set to -1 tell that loop which streams are finished; the child is reaped after it.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An end of -1 counts as closed, so both close methods can run more than once, and the destructor
// frees whatever is left when an exception leaves RunProgram.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    // Close-on-exec keeps the original descriptors out of the new program; the copies that dup2
    // makes on 0, 1 and 2 lack the flag and survive.
    if (::pipe2(ends, O_CLOEXEC) != 0) Fail("pipe2");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// In the child after fork: only async-signal-safe calls until exec.
[[noreturn]] void StartChild(const ProgramLaunch& launch, const std::string& executable,
                             Pipe& input, Pipe& output, Pipe& error, std::vector<char*>& argv,
                             std::vector<char*>& envp) {
  if (::dup2(input.read, STDIN_FILENO) < 0 || ::dup2(output.write, STDOUT_FILENO) < 0 ||
      ::dup2(error.write, STDERR_FILENO) < 0)
    ::_exit(126);
  // Closing comes after dup2, because the redirection would open the stream again.
  if (launch.closedStream >= 0 && ::close(launch.closedStream) != 0) ::_exit(126);
  if (!launch.workingDirectory.empty() && ::chdir(launch.workingDirectory.c_str()) != 0)
    ::_exit(126);
  ::execve(executable.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

std::string VariableOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::filesystem::path WineBuild() {
  const std::string build = VariableOr("LOADERS_WINE_BUILD", "");
  if (build.empty())
    throw std::runtime_error("a Windows program runs under wine: set LOADERS_WINE_BUILD");
  return build;
}

// One argument as the Microsoft C runtime splits a command line: quoted when
// it is empty or holds a blank, tab or quote; backslashes doubled only where
// they precede a quote.
std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: a\"b has one and comes out as a\\\"b. Before any
    // other character they stay as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// wine <launcher> <program> <command line>: the launcher starts the program
// with exactly that command line, so its argv[0] is what the test chose.
std::vector<std::string> WineCommand(const ProgramLaunch& launch) {
  const auto program = std::filesystem::absolute(launch.program);
  std::string commandLine = QuoteWindowsArgument(
      launch.startedAs.empty() ? WindowsPath(program.parent_path() / program.stem())
                               : launch.startedAs);
  for (const auto& argument : launch.arguments) commandLine += " " + QuoteWindowsArgument(argument);
  return {WineProgram(), (WineBuild() / "start_as.exe").string(), WindowsPath(program),
          commandLine};
}

// Undoes the C runtime's text mode, but only when it is plain that it was at
// work: every "\n" preceded by "\r".
std::string WithoutTextModeLineEnds(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // One bare line feed is enough to return everything untouched, so a\r\nb\n keeps its carriage
    // return.
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) return output;
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text += output[i];
  }
  return text;
}

std::vector<std::string> ChildEnvironment(const ProgramLaunch& launch, bool underWine) {
  std::vector<std::string> entries;
  if (underWine) entries = WineVariables();
  auto added = [&](const std::string& name) {
    bool found = false;
    for (const auto& [addedName, value] : launch.environment) found |= addedName == name;
    return found;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!added(name) && name != "XDG_CONFIG_HOME") entries.push_back(text);
  }
  // The loaders keep settings in the user's folder when their own cannot
  // be written: no test reads or writes the settings of the user running
  // it, as no folder can be made beneath a device file.
  if (!added("XDG_CONFIG_HOME")) entries.push_back("XDG_CONFIG_HOME=/dev/null/no-settings-folder");
  for (const auto& [name, value] : launch.environment) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

bool IsWindowsProgram(const std::filesystem::path& program) {
  std::string extension = program.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".exe";
}

std::string WindowsPath(const std::filesystem::path& path) {
  std::string windows = "Z:" + path.string();
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string WineProgram() { return VariableOr("LOADERS_WINE", "/usr/lib/wine/wine64"); }

std::filesystem::path WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix != nullptr ? std::filesystem::path(prefix) : WineBuild() / "wine-prefix";
}

std::vector<std::string> WineVariables() {
  std::vector<std::string> variables;
  if (std::getenv("WINEPREFIX") == nullptr)
    variables.push_back("WINEPREFIX=" + WinePrefix().string());
  if (std::getenv("WINEDEBUG") == nullptr) variables.push_back("WINEDEBUG=-all");
  return variables;
}

ProgramResult RunProgram(const ProgramLaunch& launch) {
  const bool underWine = IsWindowsProgram(launch.program);
  std::vector<std::string> arguments;
  if (underWine) {
    arguments = WineCommand(launch);
  } else {
    arguments = {launch.startedAs.empty() ? launch.program.string() : launch.startedAs};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  }
  const std::string executable = underWine ? arguments[0] : launch.program.string();
  std::vector<std::string> environment = ChildEnvironment(launch, underWine);
  std::vector<char*> argv;
  // argv and envp point into these strings, so both vectors must stay unchanged until the exec.
  // They are built before the fork because allocating memory in the child is not
  // async-signal-safe.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Pipe input, output, error;
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) StartChild(launch, executable, input, output, error, argv, envp);
  input.CloseRead();
  // While the parent held a write end, read would never report the end of the stream, even after
  // the child's exit.
  output.CloseWrite();
  error.CloseWrite();
  // A blocking write of a large input could stall while the child itself waits for its full output
  // pipe to be drained.
  if (::fcntl(input.write, F_SETFL, O_NONBLOCK) != 0) Fail("fcntl");

  ProgramResult result;
  std::size_t inputSent = 0;
  std::size_t signalsSent = 0;
  // With no input the child sees end of file at once, whatever inputDelay says.
  if (launch.standardInput.empty()) input.CloseWrite();
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + launch.timeLimit;
  const auto inputDue = start + launch.inputDelay;
  while (output.read >= 0 || error.read >= 0) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    const bool inputNow = now >= inputDue;
    auto wait = left;
    // Rounded up: with 0.4 ms to go, truncation would give poll a timeout of 0 and spin until the
    // moment came.
    if (!inputNow && input.write >= 0)
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(inputDue - now));
    // Stops at the first signal not yet due, hence the order by time: with 200 ms listed before
    // 100 ms, the second would go out only at 200 ms.
    while (signalsSent < launch.signals.size() && now >= start + launch.signals[signalsSent].after)
      ::kill(child, launch.signals[signalsSent++].number);
    if (signalsSent < launch.signals.size()) {
      const auto due = start + launch.signals[signalsSent].after;
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
    // poll ignores negative descriptors and sets their revents to 0, which covers closed streams
    // and input that is not due yet.
    pollfd watched[3] = {{output.read, POLLIN, 0},
                         {error.read, POLLIN, 0},
                         {inputNow ? input.write : -1, POLLOUT, 0}};
    const int ready = ::poll(watched, 3, static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int stream = 0; stream < 2; ++stream) {
      // A hang-up without data also sets revents; read then returns 0 and the stream is closed.
      if (watched[stream].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(watched[stream].fd, chunk, sizeof chunk);
      if (got > 0) {
        (stream == 0 ? result.standardOutput : result.standardError)
            .append(chunk, static_cast<std::size_t>(got));
        if (stream == 0 && launch.onOutput && launch.onOutput(child, result.standardOutput))
          output.CloseRead();
      } else if (got == 0 || errno != EINTR) {
        (stream == 0 ? output : error).CloseRead();
      }
    }
    if (watched[2].revents != 0) {
      const ssize_t sent = ::write(input.write, launch.standardInput.data() + inputSent,
                                   launch.standardInput.size() - inputSent);
      if (sent > 0) inputSent += static_cast<std::size_t>(sent);
      if (sent < 0 && errno != EAGAIN && errno != EINTR)
        input.CloseWrite();  // child closed its stdin
      if (inputSent == launch.standardInput.size()) input.CloseWrite();
    }
  }
  // After a timeout or an early end of both outputs the input may still be open; closing it gives
  // a child that is still reading its end of file.
  input.CloseWrite();

  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) Fail("wait4");
  }
  // wait4 reports the usage of this child, whereas getrusage with RUSAGE_CHILDREN would give the
  // largest of all children waited for.
  result.peakResidentKib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // A child that the time limit kills ends up with signal 9, exitCode -1 and timedOut true.
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (underWine) {
    // Converted only now, when the whole stream is known; onOutput has seen the raw text with its
    // carriage returns.
    result.standardOutput = WithoutTextModeLineEnds(result.standardOutput);
    result.standardError = WithoutTextModeLineEnds(result.standardError);
  }
  return result;
}
