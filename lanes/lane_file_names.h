#pragma once
// The names of a program's four lane files, as the loaders and c6xcheck
// look for them.

#include <array>
#include <string>
#include <string_view>

namespace lanes {

// A program name as the loaders take it: a to z become A to Z, every other
// character stays.
std::string UpperCase(std::string_view text);

// The program name followed by ".X0", ".X1", ".X2" and ".X3".
std::array<std::string, 4> LaneFileNames(const std::string& programName);

// The name under which to open a file the user named in upper case: the name
// itself, or, when no file has that name on a file system that tells the
// case, the one file whose name matches it ignoring case (so DEMO.X0 finds
// demo.x0, as on Windows). Messages keep showing the name as given.
std::string FileNameToOpen(const std::string& name);

}  // namespace lanes
