// start_as <program> <command line>: starts the Windows program with exactly
// that command line (so its argv[0] is whatever the command line begins
// with, as when a user types a name at a prompt), passes on the standard
// handles, waits for it and ends with its exit code. The program runs in a
// job that ends with this launcher, so that a test killing the launcher on a
// time-out under wine kills the program too. Exit code 127 and a line on
// the error stream when the program cannot be started.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "start_as: %s failed: %lu\n", what, GetLastError());
  return 127;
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

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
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
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.hProcess, 127);
    return Fail("ResumeThread");
  }
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) return Fail("WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) return Fail("GetExitCodeProcess");
  return static_cast<int>(code);
}
