#include "frontend/lane_files.h"

#include "frontend/frontend_messages.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process_exit.h"

std::array<std::string, 4> LaneFileNames(const std::string& programName) {
  return {programName + ".X0", programName + ".X1", programName + ".X2", programName + ".X3"};
}

std::string FileNameToOpen(const std::string& name) {
  return FindPathIgnoringCase(name).value_or(name);
}

void OpenLaneFiles(const std::array<std::string, 4>& laneFileNames, LaneSet& lanes) {
  for (std::size_t lane = 0; lane < laneFileNames.size(); ++lane) {
    const std::string& name = laneFileNames[lane];
    lanes.files[lane] = OpenRegularFileForReading(FileNameToOpen(name));
    if (lanes.files[lane] == nullptr) {
      Print(frontend::CANT_OPEN_FILE_FORMAT, name.c_str());
      EndProcess(2);
    }
    Print(frontend::LOADING_FILE_FORMAT, name.c_str());
  }
}
