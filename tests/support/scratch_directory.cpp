/*
 * Creates a uniquely named directory, offers file access and program links inside it, and removes
 * the whole tree on destruction.
 */
#include "tests/support/scratch_directory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

ScratchDirectory::ScratchDirectory() {
  // A fresh name that no one else holds: create_directory is false when the
  // directory already exists.
  std::random_device seed;
  std::mt19937_64 names(seed());
  const auto temporary = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // Masking to 48 bits gives at most 12 hex digits, so the name takes 25 characters and its
    // terminator and fits the buffer.
    std::snprintf(name, sizeof name, "loaders-test-%012llx",
                  static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull));
    if (std::filesystem::create_directory(temporary / name)) {
      path = temporary / name;
      return;
    }
  }
  throw std::runtime_error("no fresh scratch directory under " + temporary.string());
}

ScratchDirectory::~ScratchDirectory() {
  // The overload with an error code reports a failed removal without throwing, as a destructor
  // must not let an exception out.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::filesystem::path ScratchDirectory::WriteFile(const std::string& name,
                                                  const std::string& bytes) const {
  const auto file = path / name;
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << bytes;
  // Flushing brings a write error to light here, where the stream's destructor would swallow it. A
  // file that could not be opened fails this check too.
  if (!stream.flush()) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream stream(path / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

bool ScratchDirectory::Exists(const std::string& name) const {
  return std::filesystem::exists(path / name);
}

std::filesystem::path ScratchDirectory::LinkProgram(const std::filesystem::path& program) const {
  // A relative link target would be resolved from the link's own directory, so the path is made
  // absolute.
  std::filesystem::path target = std::filesystem::absolute(program);
  if (const char* windowsBuild = std::getenv("LOADERS_WINE_BUILD"); windowsBuild != nullptr) {
    target = std::filesystem::path(windowsBuild) / program.stem();
    target += ".exe";
    if (!std::filesystem::is_regular_file(target))
      throw std::runtime_error("no Windows build of the program: " + target.string());
  }
  const auto link = path / target.filename();
  // Throws when the name is already taken, so link a program only once in each scratch directory.
  std::filesystem::create_symlink(target, link);
  return link;
}
