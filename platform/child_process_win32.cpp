#include <windows.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/child_output.h"
#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/system_error_text.h"

namespace platform {

namespace {

// A handle closed as it goes out of scope.
struct Handle {
  // CreateFileA reports failure as INVALID_HANDLE_VALUE and other calls leave null; neither is
  // closed.
  HANDLE value = nullptr;
  ~Handle() {
    if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

// Appended piece by piece here: GCC 12 warns falsely (-Wrestrict) of a
// literal + a temporary string at -O3.
ChildResult CannotStart(const std::string& what, DWORD error) {
  ChildResult result;
  result.failure = what;
  result.failure += ": ";
  result.failure += SystemErrorText(static_cast<int>(error));
  return result;
}

// One word of a command line, quoted as the C runtime splits it again.
std::string Quoted(const std::string& word) {
  // An empty word needs its quotes, or it would vanish from the command line.
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only ahead of a quote: there each is doubled and one more escapes
    // the quote, so one backslash and a quote become three backslashes and a quote. Before any
    // other character they stay as they are.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes would otherwise escape the closing quote: a word with a space that ends
  // in one backslash is written with two.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// One stream of the program, read to its end on a thread of its own.
struct Stream {
  HANDLE pipe = nullptr;
  std::string* kept = nullptr;  // all of it (output) or its last part (errors)
  bool keepsTail = false;
  const OutputTaker* taker = nullptr;
  std::atomic<std::size_t> total{0};
  std::atomic<bool> done{false};
};

void ReadAll(Stream& stream) {
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(stream.pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    const std::string_view piece(chunk, got);
    stream.total += piece.size();
    TakeChildOutput(piece, stream.taker, *stream.kept, stream.keepsTail);
  }
  stream.done = true;
}

}  // namespace

ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes,
                            const OutputTaker& takeOutput) {
  if (argv.empty()) return CannotStart("no program", ERROR_INVALID_PARAMETER);
  char found[MAX_PATH];
  if (SearchPathA(nullptr, argv[0].c_str(), ".exe", MAX_PATH, found, nullptr) == 0) {
    ChildResult result;
    result.outcome = ChildResult::Outcome::NotFound;
    return result;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite, input, job;
  if (!CreatePipe(&outRead.value, &outWrite.value, &inherited, 0) ||
      !CreatePipe(&errRead.value, &errWrite.value, &inherited, 0))
    return CannotStart("CreatePipe", GetLastError());
  if (!SetHandleInformation(outRead.value, HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(errRead.value, HANDLE_FLAG_INHERIT, 0))
    return CannotStart("SetHandleInformation", GetLastError());
  input.value = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
  if (input.value == INVALID_HANDLE_VALUE) return CannotStart("open NUL", GetLastError());
  // A job of its own, ended as one: the program and all it starts, also
  // should this process end first.
  job.value = CreateJobObjectA(nullptr, nullptr);
  if (job.value == nullptr) return CannotStart("CreateJobObject", GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits))
    return CannotStart("SetInformationJobObject", GetLastError());

  std::string commandLine;
  for (const std::string& word : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += Quoted(word);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.value;
  startup.hStdOutput = outWrite.value;
  startup.hStdError = errWrite.value;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!CreateProcessA(found, commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process))
    return CannotStart(std::string("CreateProcess ").append(argv[0]), GetLastError());
  Handle processHandle{process.hProcess}, threadHandle{process.hThread};
  if (!AssignProcessToJobObject(job.value, process.hProcess)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    return CannotStart("AssignProcessToJobObject", error);
  }
  ResumeThread(process.hThread);
  CloseHandle(outWrite.value);
  CloseHandle(errWrite.value);
  outWrite.value = errWrite.value = nullptr;

  ChildResult result;
  Stream out{outRead.value, &result.output, false, &takeOutput};
  Stream err{errRead.value, &result.errors, true, nullptr};
  std::thread outReader(ReadAll, std::ref(out));
  std::thread errReader(ReadAll, std::ref(err));
  // Waits in steps, to end a program that prints too much before its time is up.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  std::optional<std::chrono::steady_clock::time_point> exitedAt;
  std::optional<ChildResult::Outcome> ended;
  while (!ended) {
    const auto now = std::chrono::steady_clock::now();
    if (out.total > maxOutputBytes || err.total > maxOutputBytes)
      ended = ChildResult::Outcome::TooMuchOutput;
    else if (InterruptRequested())
      ended = ChildResult::Outcome::Interrupted;
    else if (now >= deadline)
      ended = ChildResult::Outcome::TimedOut;
    if (ended) break;
    if (!exitedAt && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) exitedAt = now;
    // Both streams read to their end, or what the program started holds
    // them open past the while it is given.
    if (exitedAt && ((out.done && err.done) || now - *exitedAt >= OUTPUT_AFTER_EXIT)) break;
    Sleep(10);
  }
  // The job ends here whatever became of the program: it if it still runs,
  // and what it started, whose end closes the pipes the readers wait on.
  TerminateJobObject(job.value, 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  outReader.join();
  errReader.join();
  KeepLastErrorBytes(result.errors);
  if (ended) {
    result.outcome = *ended;
    return result;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code))
    return CannotStart("GetExitCodeProcess", GetLastError());
  result.outcome = ChildResult::Outcome::Exited;
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace platform
