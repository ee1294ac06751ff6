/*
 * Starts the program with posix_spawnp, its input on /dev/null and its output and errors on two
 * pipes, then polls both pipes until they reach their ends or a limit is hit. Drain fills the
 * result's two texts and flags what goes beyond the cap. A run cut short is killed first, and
 * either way waitpid then collects the child before the outcome is settled.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/child_process.h"
#include "platform/system_error_text.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The two ends of a pipe, closed as they go out of scope.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// Leaves outcome alone: a fresh ChildResult already stands at CannotStart.
ChildResult CannotStart(const std::string& what, int error) {
  ChildResult result;
  result.failure = what + ": " + SystemErrorText(error);
  return result;
}

// Reads what is waiting; false once the end is reached.
bool Drain(int fd, std::string& into, std::size_t cap, bool& over) {
  char chunk[65536];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  // With a cap of 10 and 8 bytes kept, a read of 5 has room for 2: those are appended and over is
  // set. Filling the cap exactly does not set it.
  const std::size_t room = cap > into.size() ? cap - into.size() : 0;
  into.append(chunk, std::min(room, static_cast<std::size_t>(got)));
  if (static_cast<std::size_t>(got) > room) over = true;
  return true;
}

}  // namespace

ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes) {
  if (argv.empty()) return CannotStart("no program", EINVAL);
  Pipe out, err;
  int ends[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the duplicates that dup2 makes
  // on 1 and 2 do not carry the flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return CannotStart("pipe", errno);
  out.read = ends[0];
  out.write = ends[1];
  if (::pipe2(ends, O_CLOEXEC) != 0) return CannotStart("pipe", errno);
  err.read = ends[0];
  err.write = ends[1];

  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0)
    return CannotStart("posix_spawn_file_actions_init", error);
  int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Each step runs only if those before it succeeded, so error holds the first failure and the
  // actions are destroyed on every path.
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  if (error == 0) error = ::posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOENT) {
    ChildResult result;
    result.outcome = ChildResult::Outcome::NotFound;
    return result;
  }
  if (error != 0) return CannotStart("posix_spawnp " + argv[0], error);
  ::close(out.write);
  ::close(err.write);
  // The parent's write ends must be closed before reading, or the pipes would never report their
  // end. The -1 keeps ~Pipe from closing the same numbers again.
  out.write = err.write = -1;

  ChildResult result;
  const Clock::time_point deadline = Clock::now() + timeLimit;
  bool outOpen = true, errOpen = true, outOver = false, errOver = false;
  std::optional<ChildResult::Outcome> ended;
  while ((outOpen || errOpen) && !ended) {
    // poll skips a negative descriptor, so a pipe that has ended no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? out.read : -1, POLLIN, 0}, {errOpen ? err.read : -1, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ended = ChildResult::Outcome::TimedOut;
      break;
    }
    // Waiting at most a second at a time also keeps a long time limit within poll's int.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) {
      ended = ChildResult::Outcome::CannotStart;
      result.failure = "poll: " + SystemErrorText(errno);
      break;
    }
    // A timeout or an interrupting signal only leads back to the deadline check.
    if (ready <= 0) continue;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      outOpen = Drain(out.read, result.output, maxOutputBytes, outOver);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      errOpen = Drain(err.read, result.errors, maxOutputBytes, errOver);
    if (outOver) ended = ChildResult::Outcome::TooMuchOutput;
  }
  if (ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.outcome = ChildResult::Outcome::CannotStart;
      result.failure = "waitpid: " + SystemErrorText(errno);
      return result;
    }
  }
  if (ended) {
    result.outcome = *ended;
    return result;
  }
  result.outcome = ChildResult::Outcome::Exited;
  // A child ended by a signal gets the shell's convention: signal 9 gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace platform
