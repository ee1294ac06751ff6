#pragma once
// What `c6xcheck lanes` finds in a program's four lane files: its records,
// the memory they fill, the start address, the faults the loaders would
// stop at or never notice, and what a download of it costs on the wire.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace check {

// A data record as the loaders would send it.
struct CheckedRecord {
  std::size_t number = 0;         // 1 for the first record of the lanes
  std::size_t line = 0;           // its line in the .X0 file, from 1
  std::uint32_t wordAddress = 0;  // load address: lane addresses count 32-bit words
  std::uint32_t words = 0;        // data values per lane
};

// Words [start, end) of the board's memory; byte addresses are 4 times these.
struct WordRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Two data records that write the same words.
struct Overlap {
  CheckedRecord first;  // the earlier in address order
  CheckedRecord second;
  WordRange words;  // the words both write
};

// The wire time of one way of downloading the program.
struct WireEstimate {
  std::string loader;  // "praxwen" or "voskram"
  std::string mode;    // "flash", "save" or "fast"
  unsigned baud = 0;
  double seconds = 0;
};

struct LaneReport {
  std::array<std::string, 4> laneNames;       // as shown: DEMO.X0 to DEMO.X3
  std::vector<CheckedRecord> records;         // data records, in file order
  std::optional<std::uint32_t> startAddress;  // from the termination record
  std::size_t terminationLine = 0;            // its .X0 line, when there is one
  std::vector<WordRange> ranges;              // merged, in address order
  std::vector<WordRange> gaps;                // between neighbouring ranges
  std::vector<Overlap> overlaps;
  std::uint64_t payloadBytes = 0;  // data bytes of all data records
  std::uint64_t bytesLoaded = 0;   // the loaders' "Bytes Loaded" figure
  std::vector<WireEstimate> estimates;
  std::vector<std::string> notes;     // worth knowing, harmless
  std::vector<std::string> warnings;  // loads, but probably not as meant
  std::vector<std::string> errors;    // the loaders would stop here
};

// 0 when the report is clean, 1 with warnings only, 2 with an error.
int ExitCode(const LaneReport& report);

}  // namespace check
