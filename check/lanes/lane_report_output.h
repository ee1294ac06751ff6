#pragma once
// A lane check's report as the user reads it, a text or one JSON document,
// written piece by piece as it is made: what it holds is bounded, whatever
// the size of the lane set.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "check/lanes/counted_lane_lines.h"
#include "check/lanes/lane_check.h"
#include "check/lanes/lane_report.h"

namespace check {

// Where a report goes, a piece at a time.
using ReportSink = std::function<void(std::string_view text)>;

// The four lanes read from their starts: called once for each reading.
using LaneSources = std::function<std::array<LaneSource, lanes::LANE_COUNT>()>;

// Hands the memory map's ranges to the callback, in address order.
using RangeLister = std::function<void(const std::function<void(const WordRange& range)>&)>;

// The text report's sections: records, memory map, start address, totals,
// wire times, then errors, warnings and notes, and a closing verdict. Its
// head and record rows are written as the records are read.
void WriteReportHead(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                     const ReportSink& sink);
void WriteRecordRow(const CheckedRecord& record, const ReportSink& sink);
void WriteReportRest(const LaneReport& report, const RangeLister& ranges, const ReportSink& sink);

// The report as one JSON document (with a final line feed): "records" (the
// count), "payload_bytes", "bytes_loaded", "start_address" (a number or
// null), "ranges" and "gaps" ({"start", "end"}: word addresses, end
// exclusive), "overlaps", "warnings", "errors", "notes", "estimates"
// ({"loader", "mode", "baud", "seconds"}) and "record_list" (each data
// record's number, line, word address and words); "<list>_not_listed"
// where a list holds only its first LISTED_FINDINGS. The members stand in
// name order; listRecords hands each data record to the observer, in file
// order, for "record_list"; ranges lists the map, for "gaps" and "ranges".
void WriteReportJson(const LaneReport& report, const RangeLister& ranges,
                     const std::function<void(const RecordObserver&)>& listRecords,
                     const ReportSink& sink);

// Checks the lanes and writes the report, text or JSON. The text takes one
// reading; the JSON two, as its record list follows what only the whole set
// tells; a map too big for the check to hold takes further readings for its
// ranges and for whether the start address lies in one. Returns the
// report, for its exit code.
LaneReport WriteLaneReport(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                           const LaneSources& lanes, std::string_view programName, bool json,
                           const ReportSink& sink);

}  // namespace check
