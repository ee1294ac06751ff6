#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/child_output.h"
#include "platform/child_process.h"
#include "platform/child_process_pipe.h"
#include "platform/interrupt.h"
#include "platform/system_error_text.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a wait for output lasts before the request to stop and the
// program's exit are looked at again.
constexpr int LOOK_AGAIN_MS = 100;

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

// One stream of the program as it is read: how much came, and where it goes.
struct Stream {
  int fd = -1;
  bool open = true;
  std::size_t total = 0;
  std::string* kept = nullptr;  // all of it (output) or its last part (errors)
  bool keepsTail = false;
  const OutputTaker* taker = nullptr;
};

// Reads what is waiting; false once the end is reached.
bool Drain(Stream& stream) {
  char chunk[65536];
  const ssize_t got = ::read(stream.fd, chunk, sizeof chunk);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  const std::string_view piece(chunk, static_cast<std::size_t>(got));
  stream.total += piece.size();
  TakeChildOutput(piece, stream.taker, *stream.kept, stream.keepsTail);
  return true;
}

// True once the program has exited; it stays a zombie, so that its process
// group's number is not given to another until the group has been ended.
bool HasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes,
                            const OutputTaker& takeOutput) {
  if (argv.empty()) return CannotStart("no program", EINVAL);
  Pipe out, err;
  int ends[2];
  if (!OpenPipeClosedOnExec(ends)) return CannotStart("pipe", errno);
  out.read = ends[0];
  out.write = ends[1];
  if (!OpenPipeClosedOnExec(ends)) return CannotStart("pipe", errno);
  err.read = ends[0];
  err.write = ends[1];

  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0)
    return CannotStart("posix_spawn_file_actions_init", error);
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return CannotStart("posix_spawnattr_init", error);
  }
  int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // A group of its own, ended as one: the program and all it starts.
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  if (error == 0)
    error = ::posix_spawnp(&pid, words[0], &actions, &attributes, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error == ENOENT) {
    ChildResult result;
    result.outcome = ChildResult::Outcome::NotFound;
    return result;
  }
  if (error != 0) return CannotStart("posix_spawnp " + argv[0], error);
  SetGroupEndedBySecondInterrupt(pid);
  ::close(out.write);
  ::close(err.write);
  out.write = err.write = -1;

  ChildResult result;
  Stream streams[2] = {{out.read, true, 0, &result.output, false, &takeOutput},
                       {err.read, true, 0, &result.errors, true, nullptr}};
  const Clock::time_point deadline = Clock::now() + timeLimit;
  std::optional<Clock::time_point> exitedAt;
  std::optional<ChildResult::Outcome> ended;
  while ((streams[0].open || streams[1].open) && !ended) {
    const Clock::time_point now = Clock::now();
    if (InterruptRequested()) {
      ended = ChildResult::Outcome::Interrupted;
      break;
    }
    if (now >= deadline) {
      ended = ChildResult::Outcome::TimedOut;
      break;
    }
    if (!exitedAt && HasExited(pid)) exitedAt = now;
    // What it started may hold the pipes open long after: it is ended below.
    if (exitedAt && now - *exitedAt >= OUTPUT_AFTER_EXIT) break;
    pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {streams[i].open ? streams[i].fd : -1, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, LOOK_AGAIN_MS)));
    if (ready < 0 && errno != EINTR) {
      ended = ChildResult::Outcome::CannotStart;
      result.failure = "poll: " + SystemErrorText(errno);
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].open && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        streams[i].open = Drain(streams[i]);
      if (streams[i].total > maxOutputBytes) ended = ChildResult::Outcome::TooMuchOutput;
    }
  }
  // Both streams closed: the program is on its way out, given the time left.
  while (!ended && !exitedAt && !HasExited(pid)) {
    if (InterruptRequested())
      ended = ChildResult::Outcome::Interrupted;
    else if (Clock::now() >= deadline)
      ended = ChildResult::Outcome::TimedOut;
    else
      ::poll(nullptr, 0, 10);
  }
  KeepLastErrorBytes(result.errors);
  // The group ends here whatever became of the program: it if it still
  // runs, and what it started if that still runs. The program, not yet
  // reaped, keeps the group's number from going to another meanwhile.
  ::kill(-pid, SIGKILL);
  SetGroupEndedBySecondInterrupt(0);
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
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace platform
