#include "check/run_lanes_check.h"

#include "check/check_messages.h"
#include "check/lane_check.h"
#include "check/report_output.h"
#include "frontend/lane_files.h"
#include "frontend/text_scan.h"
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

void PrintReport(const LaneReport& report, bool json) {
  PrintText(json ? ReportJson(report) : ReportText(report));
}

}  // namespace

int RunLanesCheck(const LanesCommand& command) {
  const std::string programName = UpperCase(command.source);
  const std::array<std::string, LANE_COUNT> names = LaneFileNames(programName);

  LaneSet files;
  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) {
    files.files[lane] = OpenRegularFileForReading(FileNameToOpen(names[lane]));
    if (files.files[lane] == nullptr) {
      LaneReport failed;
      failed.laneNames = names;
      failed.errors.push_back(FormatText(text::CANT_OPEN_FILE, names[lane].c_str()));
      if (command.json) {
        PrintReport(failed, true);
      } else {
        Print("%s\n", failed.errors.back().c_str());
      }
      return ExitCode(failed);
    }
  }

  std::array<LaneSource, LANE_COUNT> sources;
  for (std::size_t lane = 0; lane < LANE_COUNT; ++lane) sources[lane].file = files.files[lane];
  const LaneReport report = CheckLanes(names, sources, StoredName(programName));
  PrintReport(report, command.json);
  return ExitCode(report);
}

}  // namespace check
