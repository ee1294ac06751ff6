/*
 * Finds the program on the search path, starts it with NUL as input and two pipes for output and
 * errors, and reads each pipe on a thread of its own, since these blocking reads could not watch
 * both at once. The calling thread meanwhile watches the process, the deadline and the output cap,
 * and ends the process when a limit is passed. Both readers are joined before the result is judged
 * or returned, as they write straight into it.
 */
#include <windows.h>

#include <thread>

#include "platform/child_process.h"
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

// Reads the pipe to its end, keeping up to cap bytes; over once more came.
void ReadAll(HANDLE pipe, std::string& into, std::size_t cap, bool& over) {
  char chunk[65536];
  DWORD got = 0;
  // Reading goes on past the cap, dropping the bytes, so that the child never blocks on a full
  // pipe. ReadFile fails once the last write end is closed, which ends the loop.
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    const std::size_t room = cap > into.size() ? cap - into.size() : 0;
    into.append(chunk, std::min<std::size_t>(room, got));
    if (got > room) over = true;
  }
}

}  // namespace

ChildResult RunChildProcess(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeLimit, std::size_t maxOutputBytes) {
  if (argv.empty()) return CannotStart("no program", ERROR_INVALID_PARAMETER);
  char found[MAX_PATH];
  if (SearchPathA(nullptr, argv[0].c_str(), ".exe", MAX_PATH, found, nullptr) == 0) {
    ChildResult result;
    result.outcome = ChildResult::Outcome::NotFound;
    return result;
  }
  // Makes the handles inheritable, which the child needs for its standard streams. The read ends
  // are taken out again below, so that only this process holds them.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle outRead, outWrite, errRead, errWrite, input;
  if (!CreatePipe(&outRead.value, &outWrite.value, &inherited, 0) ||
      !CreatePipe(&errRead.value, &errWrite.value, &inherited, 0))
    return CannotStart("CreatePipe", GetLastError());
  if (!SetHandleInformation(outRead.value, HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(errRead.value, HANDLE_FLAG_INHERIT, 0))
    return CannotStart("SetHandleInformation", GetLastError());
  input.value = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
  if (input.value == INVALID_HANDLE_VALUE) return CannotStart("open NUL", GetLastError());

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
  // The file to run is the path found above, while the child still sees argv[0] as its first word.
  if (!CreateProcessA(found, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return CannotStart(std::string("CreateProcess ").append(argv[0]), GetLastError());
  Handle processHandle{process.hProcess}, threadHandle{process.hThread};
  CloseHandle(outWrite.value);
  CloseHandle(errWrite.value);
  // The child now holds its own copies. Ours had to be closed for the readers to meet the end of
  // the pipes, and null keeps ~Handle from closing them twice.
  outWrite.value = errWrite.value = nullptr;

  ChildResult result;
  bool outOver = false, errOver = false;
  std::thread outReader(ReadAll, outRead.value, std::ref(result.output), maxOutputBytes,
                        std::ref(outOver));
  std::thread errReader(ReadAll, errRead.value, std::ref(result.errors), maxOutputBytes,
                        std::ref(errOver));
  // Waits in steps, to end a program that prints too much before its time is up.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  // Starting from WAIT_TIMEOUT means that a time limit of zero skips the loop and counts as timed
  // out.
  DWORD waited = WAIT_TIMEOUT;
  while (waited == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline && !outOver)
    waited = WaitForSingleObject(process.hProcess, 100);
  const bool ended = waited != WAIT_OBJECT_0;
  if (ended) {
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only asks for the end; this waits until it has happened.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  outReader.join();
  errReader.join();
  if (ended) {
    // Too much output takes precedence when the deadline passes as well.
    result.outcome = outOver ? ChildResult::Outcome::TooMuchOutput : ChildResult::Outcome::TimedOut;
    return result;
  }
  // The program may exit by itself before its reader passes the cap, so the flag is looked at
  // again after the join.
  if (outOver) {
    result.outcome = ChildResult::Outcome::TooMuchOutput;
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
