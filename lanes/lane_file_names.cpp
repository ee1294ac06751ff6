/*
 * Builds a program's lane file names and resolves such a name to the file on disk.
 */
#include "lanes/lane_file_names.h"

#include "platform/file_system.h"

namespace lanes {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

std::array<std::string, 4> LaneFileNames(const std::string& programName) {
  return {programName + ".X0", programName + ".X1", programName + ".X2", programName + ".X3"};
}

std::string FileNameToOpen(const std::string& name) {
  // When the search yields nothing, the name comes back as given.
  return platform::FindPathIgnoringCase(name).value_or(name);
}

}  // namespace lanes
