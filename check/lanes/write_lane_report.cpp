/*
 * Runs the check and then writes the report from its result, calling lanes() afresh for each
 * reading because a reading uses its sources up.
 */
#include "check/lanes/lane_report_output.h"
#include "check/lanes/memory_map.h"

namespace check {

LaneReport WriteLaneReport(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                           const LaneSources& lanes, std::string_view programName, bool json,
                           const ReportSink& sink) {
  // The head must precede CheckLanes, which writes the text's record rows while it reads.
  if (!json) WriteReportHead(laneNames, sink);
  const RecordObserver writeRow = [&](const CheckedRecord& record) {
    WriteRecordRow(record, sink);
  };
  LaneReport report =
      CheckLanes(laneNames, lanes(), programName, json ? RecordObserver{} : writeRow);

  // May be called more than once, as the JSON does for gaps and for ranges; without held ranges
  // each call reads the lanes again.
  const RangeLister ranges = [&](const std::function<void(const WordRange&)>& range) {
    if (report.rangesHeld) {
      for (const WordRange& held : report.ranges) range(held);
    } else {
      ListRanges(laneNames, lanes(), programName, range);
    }
  };
  if (report.startAddress && !report.rangesHeld) {
    // The ranges hold board words, so the start address is wrapped likewise: word 40000010 hex is
    // looked up as 10 hex.
    const std::uint64_t start = *report.startAddress % BOARD_WORDS;
    bool inside = false;
    ranges([&](const WordRange& range) { inside |= range.start <= start && start < range.end; });
    JudgeStartAddress(report, inside);
  }

  if (!json) {
    WriteReportRest(report, ranges, sink);
  } else {
    WriteReportJson(
        report, ranges,
        [&](const RecordObserver& recordRead) {
          ListRecords(lanes(), report.dataRecords, recordRead);
        },
        sink);
  }
  return report;
}

}  // namespace check
