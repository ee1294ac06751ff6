// start_as <program> <command line>: starts the Windows program with exactly
// that command line (so its argv[0] is whatever the command line begins
// with, as when a user types a name at a prompt), passes on standard output
// and error, waits for it and ends with its exit code. Its standard input is
// a Windows pipe that the launcher fills from its own, as cmd.exe's pipes
// are: wine hands a program started from the POSIX side a Unix pipe, which
// PeekNamedPipe cannot look into (error 50), so a key test would never see
// a key. The program runs in a job that ends with this launcher, so that a
// test killing the launcher on a time-out under wine kills the program too.
// Exit code 127 and a line on the error stream when the program cannot be
// started.

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "start_as: %s failed: %lu\n", what, GetLastError());
  return 127;
}

// Copies our standard input into the pipe until it ends, then closes the
// pipe, so that the program reads end of file where we did.
void RelayInput(HANDLE pipe) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    DWORD written = 0;
    if (!WriteFile(pipe, chunk, got, &written, nullptr)) break;
  }
  CloseHandle(pipe);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: start_as <program> <command line>\n");
    return 127;
  }
  const HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return Fail("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return Fail("SetInformationJobObject");

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE programInput = nullptr;
  HANDLE relayEnd = nullptr;
  if (!CreatePipe(&programInput, &relayEnd, &inheritable, 0)) return Fail("CreatePipe");
  if (!SetHandleInformation(relayEnd, HANDLE_FLAG_INHERIT, 0)) return Fail("SetHandleInformation");

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = programInput;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string commandLine = argv[2];
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process))
    return Fail("CreateProcess");
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, 127);
    return Fail("AssignProcessToJobObject");
  }
  CloseHandle(programInput);  // the program's now: its end of file comes with ours
  // Detached: a read of our input may still wait when the program has ended.
  std::thread(RelayInput, relayEnd).detach();
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.hProcess, 127);
    return Fail("ResumeThread");
  }
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0)
    return Fail("WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) return Fail("GetExitCodeProcess");
  return static_cast<int>(code);
}
