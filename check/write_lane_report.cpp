/*
 * Runs CheckLanes and writes its result: as text in a single pass, with rows sent out as records
 * are checked, or as JSON in two.
 */
#include "check/report_output.h"

namespace check {

LaneReport WriteLaneReport(const std::array<std::string, LANE_COUNT>& laneNames,
                           const LaneSources& lanes, std::string_view programName, bool json,
                           const ReportSink& sink) {
  if (!json) {
    WriteReportHead(laneNames, sink);
    LaneReport report =
        CheckLanes(laneNames, lanes(), programName,
                   [&](const CheckedRecord& record) { WriteRecordRow(record, sink); });
    WriteReportRest(report, sink);
    return report;
  }
  // This pass yields the report; the records are listed by a second one, which calls lanes() again
  // for its own sources.
  LaneReport report = CheckLanes(laneNames, lanes(), programName);
  WriteReportJson(
      report,
      [&](const RecordObserver& recordRead) {
        CheckLanes(laneNames, lanes(), programName, recordRead);
      },
      sink);
  return report;
}

}  // namespace check
