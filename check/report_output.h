#pragma once
// A lane check's report as the user reads it: a text, or one JSON document.

#include <string>

#include "check/lane_report.h"

namespace check {

// The report's sections: records, memory map, start address, totals, wire
// times, then errors, warnings and notes, and a closing verdict.
std::string ReportText(const LaneReport& report);

// The report as one JSON document (with a final line feed): "records" (the
// count), "payload_bytes", "bytes_loaded", "start_address" (a number or
// null), "ranges" and "gaps" ({"start", "end"}: word addresses, end
// exclusive), "overlaps", "warnings", "errors", "notes", "estimates"
// ({"loader", "mode", "baud", "seconds"}) and "record_list" (each data
// record's number, line, word address and words).
std::string ReportJson(const LaneReport& report);

}  // namespace check
