#include "frontend/run_own_files.h"

namespace frontend {

std::vector<platform::KeptFile> RunOwnFiles(const std::array<std::string, 4>& laneFileNames,
                                            const lanes::LaneSet& lanes,
                                            const SettingsFile& settings) {
  std::vector<platform::KeptFile> files;
  for (std::size_t lane = 0; lane < lanes.files.size(); ++lane)
    if (const auto identity = platform::IdentityOfOpenFile(lanes.files[lane]))
      files.push_back({*identity, "this run's lane file " + laneFileNames[lane]});
  for (const auto& path : {settings.read, settings.write})
    if (const auto identity = path ? platform::IdentityOfFile(*path) : std::nullopt)
      files.push_back({*identity, "this run's settings file"});
  if (const auto identity = platform::IdentityOfRunningProgram())
    files.push_back({*identity, "the loader's own executable"});
  return files;
}

}  // namespace frontend
