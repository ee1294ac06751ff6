#pragma once
// The check of a program's four lane files, without a board: reads them
// with the loaders' own record reader, as the loaders would, and finds what
// they would stop at and what they would load without noticing. Prints
// nothing and writes nothing.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "check/lanes/counted_lane_lines.h"
#include "check/lanes/lane_report.h"

namespace check {

// Reads every line of the four lanes (.X0 to .X3) to their ends, as the
// loaders' reader takes them. laneNames
// are the files' names as shown in the findings; programName is the name
// the flash loader would store the program under (its length counts in the
// flash header). Records are read up to the termination record or the
// first format error, as the loaders read them; the checksums of all lines
// are checked. Each data record is handed to recordRead (when given) as it
// is read, in file order; none is kept.
using RecordObserver = std::function<void(const CheckedRecord& record)>;
LaneReport CheckLanes(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                      const std::array<LaneSource, lanes::LANE_COUNT>& lanes,
                      std::string_view programName, const RecordObserver& recordRead = {});

// Reads the records again as CheckLanes read them, for a report that lists
// them after what the whole check found: the first dataRecords data records
// (the report's), each to recordRead, with nothing else checked again.
void ListRecords(const std::array<LaneSource, lanes::LANE_COUNT>& lanes, std::size_t dataRecords,
                 const RecordObserver& recordRead);

// Records whether the report's start address lies in a loaded range, with
// a warning when it does not: the check does it where it holds the ranges.
void JudgeStartAddress(LaneReport& report, bool inside);

// Reads the lanes again, as CheckLanes does, for the ranges of a map too
// big for a check to hold (rangesHeld false): each goes to `range`, in
// address order.
void ListRanges(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                const std::array<LaneSource, lanes::LANE_COUNT>& lanes,
                std::string_view programName,
                const std::function<void(const WordRange& range)>& range);

}  // namespace check
