#include "frontend/lane_files.h"

#include "frontend/frontend_messages.h"
#include "lanes/lane_file_names.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "run/run_failure.h"

namespace frontend {

void OpenLaneFiles(const std::array<std::string, 4>& laneFileNames, lanes::LaneSet& lanes) {
  for (std::size_t lane = 0; lane < laneFileNames.size(); ++lane) {
    const std::string& name = laneFileNames[lane];
    lanes.files[lane] = platform::OpenRegularFileForReading(lanes::FileNameToOpen(name));
    if (lanes.files[lane] == nullptr) {
      run::FailRun(run::FaultKind::LaneFiles,
                   platform::FormatText(frontend::CANT_OPEN_FILE_FORMAT, name.c_str()));
    }
    platform::Print(frontend::LOADING_FILE_FORMAT, name.c_str());
  }
}

}  // namespace frontend
