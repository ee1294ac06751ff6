#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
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
[[noreturn]] void StartChild(const ProgramLaunch& launch, Pipe& input, Pipe& output, Pipe& error,
                             std::vector<char*>& argv, std::vector<char*>& envp) {
  if (::dup2(input.read, STDIN_FILENO) < 0 || ::dup2(output.write, STDOUT_FILENO) < 0 ||
      ::dup2(error.write, STDERR_FILENO) < 0)
    ::_exit(126);
  if (!launch.workingDirectory.empty() && ::chdir(launch.workingDirectory.c_str()) != 0)
    ::_exit(126);
  ::execve(launch.program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

std::vector<std::string> ChildEnvironment(const ProgramLaunch& launch) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [addedName, value] : launch.environment) replaced |= addedName == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : launch.environment) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

ProgramResult RunProgram(const ProgramLaunch& launch) {
  std::vector<std::string> arguments{launch.startedAs.empty() ? launch.program.string()
                                                              : launch.startedAs};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = ChildEnvironment(launch);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Pipe input, output, error;
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) StartChild(launch, input, output, error, argv, envp);
  input.CloseRead();
  output.CloseWrite();
  error.CloseWrite();
  if (::fcntl(input.write, F_SETFL, O_NONBLOCK) != 0) Fail("fcntl");

  ProgramResult result;
  std::size_t inputSent = 0;
  if (launch.standardInput.empty()) input.CloseWrite();
  const auto deadline = std::chrono::steady_clock::now() + launch.timeLimit;
  while (output.read >= 0 || error.read >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd watched[3] = {
        {output.read, POLLIN, 0}, {error.read, POLLIN, 0}, {input.write, POLLOUT, 0}};
    const int ready = ::poll(watched, 3, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int stream = 0; stream < 2; ++stream) {
      if (watched[stream].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(watched[stream].fd, chunk, sizeof chunk);
      if (got > 0) {
        (stream == 0 ? result.standardOutput : result.standardError)
            .append(chunk, static_cast<std::size_t>(got));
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
  input.CloseWrite();

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "loaders-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDirectory::WriteFile(const std::string& name,
                                                  const std::string& bytes) const {
  const auto file = path_ / name;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << bytes;
  if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream stream(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

bool ScratchDirectory::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

std::filesystem::path ScratchDirectory::LinkProgram(const std::filesystem::path& program) const {
  const auto link = path_ / program.filename();
  std::filesystem::create_symlink(std::filesystem::absolute(program), link);
  return link;
}
