#pragma once
// Scratch directories for tests that write files or run programs.

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path; }

  // Writes the bytes to the file named (relative to the directory) and returns its path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;
  // The whole content of a file in the directory; empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  // A symbolic link named after the program inside the directory, pointing to
  // it: a program started through it finds its settings file here. With
  // LOADERS_WINE_BUILD set, the link is <name>.exe to that build's program.
  std::filesystem::path LinkProgram(const std::filesystem::path& program) const;

 private:
  std::filesystem::path path;
};
