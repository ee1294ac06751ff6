#include "check/run_lanes_check.h"

#include "check/lanes/lane_report_output.h"
#include "check/run_messages.h"
#include "lanes/lane_file_names.h"
#include "lanes/lane_set.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace check {

namespace {

// The name the flash loader would store: the program name without the
// folders that lead to it.
std::string StoredName(const std::string& programName) {
  const std::size_t slash = programName.find_last_of("/\\");
  return slash == std::string::npos ? programName : programName.substr(slash + 1);
}

}  // namespace

int RunLanesCheck(const LanesCommand& command) {
  const std::string programName = lanes::UpperCase(command.source);
  const std::array<std::string, lanes::LANE_COUNT> names = lanes::LaneFileNames(programName);

  lanes::LaneSet files;
  for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
    files.files[lane] = platform::OpenRegularFileForReading(lanes::FileNameToOpen(names[lane]));
    if (files.files[lane] == nullptr) {
      LaneReport failed;
      failed.laneNames = names;
      failed.errors.Add(platform::FormatText(text::CANT_OPEN_FILE, names[lane].c_str()));
      if (command.json) {
        WriteReportJson(
            failed, [](const auto&) {}, {}, platform::PrintText);
      } else {
        platform::Print("%s\n", failed.errors.listed.back().c_str());
      }
      return ExitCode(failed);
    }
  }

  // Each reading starts at the files' first byte; a file whose start
  // cannot be sought back to reads as ended.
  const LaneSources fromStart = [&files] {
    std::array<LaneSource, lanes::LANE_COUNT> sources;
    for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
      std::FILE* file = files.files[lane];
      if (std::fseek(file, 0, SEEK_SET) == 0) {
        std::clearerr(file);
        sources[lane].file = file;
      }
    }
    return sources;
  };
  const LaneReport report =
      WriteLaneReport(names, fromStart, StoredName(programName), command.json, platform::PrintText);
  return ExitCode(report);
}

}  // namespace check
