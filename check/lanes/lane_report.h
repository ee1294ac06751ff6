#pragma once
// What `c6xcheck lanes` finds in a program's four lane files: its records,
// the memory they fill, the start address, the faults the loaders would
// stop at or never notice, and what a download of it costs on the wire.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace check {

// How many findings of each kind a report lists; past them it counts.
inline constexpr std::size_t LISTED_FINDINGS = 100;

// The first LISTED_FINDINGS findings of a kind, and how many there are in
// all: a lane set with a fault on every line reports in bounded memory.
template <typename Finding>
struct FindingList {
  std::vector<Finding> listed;
  std::size_t count = 0;

  void Add(Finding finding) {
    AddMade([&finding] { return std::move(finding); });
  }
  // Adds the finding that make() gives, made only when it is listed: the
  // text of a finding on every line is made a hundred times, not millions.
  template <typename Make>
  void AddMade(const Make& make) {
    ++count;
    if (listed.size() < LISTED_FINDINGS) listed.push_back(make());
  }
  // Adds the findings of another list after these, as many listed as fit.
  void Append(const FindingList& more) {
    for (const Finding& finding : more.listed) {
      if (listed.size() < LISTED_FINDINGS) listed.push_back(finding);
    }
    count += more.count;
  }
  bool Empty() const { return count == 0; }
  std::size_t NotListed() const { return count - listed.size(); }
};
using Findings = FindingList<std::string>;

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

// A data record that writes words an earlier-placed one wrote.
struct Overlap {
  // The two records, the earlier in address order first. Where the words'
  // earlier writer is no longer known (records merged into a range before
  // a record lands inside it), first is empty and second is the record.
  std::optional<CheckedRecord> first;
  CheckedRecord second;
  WordRange words;  // the words both write, as the board stores them
};

// The wire time of one way of downloading the program.
struct WireEstimate {
  std::string loader;  // "praxwen" or "voskram"
  std::string mode;    // "flash", "save" or "fast"
  unsigned baud = 0;
  double seconds = 0;
};

// The records themselves are not kept: they are handed out as they are
// read (CheckLanes).
struct LaneReport {
  std::array<std::string, 4> laneNames;       // as shown: DEMO.X0 to DEMO.X3
  std::size_t dataRecords = 0;                // data records read
  std::optional<std::uint32_t> startAddress;  // from the termination record
  std::size_t terminationLine = 0;            // its .X0 line, when there is one
  // Merged, in address order, as the board stores them: the words between
  // neighbours are the gaps. Empty when the map had more separate ranges
  // than a check holds (rangesHeld false): a further reading lists them.
  std::vector<WordRange> ranges;
  bool rangesHeld = true;
  bool startInside = false;  // the start address lies in a loaded range
  FindingList<Overlap> overlaps;
  std::uint64_t payloadBytes = 0;  // data bytes of all data records
  std::uint64_t bytesLoaded = 0;   // the loaders' "Bytes Loaded" figure
  std::vector<WireEstimate> estimates;
  Findings notes;     // worth knowing, harmless
  Findings warnings;  // loads, but probably not as meant
  Findings errors;    // the loaders would stop here
};

// 0 when the report is clean, 1 with warnings only, 2 with an error.
int ExitCode(const LaneReport& report);

}  // namespace check
