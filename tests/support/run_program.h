#pragma once
// Runs a built program as a child process and captures what a user would
// see: its standard output (byte for byte), its error stream and its exit
// code. POSIX only; used by the process-level and end-to-end tests.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct ProgramLaunch {
  std::filesystem::path program{};  // the file to run
  std::string startedAs{};          // its argv[0]; empty: the program path
  std::vector<std::string> arguments{};
  std::string standardInput{};  // written to the child, then its stdin is closed
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of ours
  std::filesystem::path workingDirectory{};                        // empty: ours
  std::chrono::milliseconds timeLimit{10000};                      // then the child is killed
};

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitCode = -1;      // the child's exit status; -1 when it did not exit
  bool timedOut = false;  // killed when the time limit passed
  int signal = 0;         // the signal that ended it, 0 if it exited
};

// Starts the program, feeds its input, collects its output until it ends or
// the time limit passes (then kills it and waits for it).
ProgramResult RunProgram(const ProgramLaunch& launch);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the bytes to the file named (relative to the directory) and returns its path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;
  // The whole content of a file in the directory; empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // A symbolic link named after the program inside the directory, pointing to
  // it: a program started through it finds its settings file here.
  std::filesystem::path LinkProgram(const std::filesystem::path& program) const;

 private:
  std::filesystem::path path_;
};
