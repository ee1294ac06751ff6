/*
 * Reads four lane files in one pass and gathers what it finds into a LaneReport. Data arrives by
 * two paths: each lane's observer passes every line to TakeLine for its checksum, while Run takes
 * the records scanned from those same lines and places them in the memory map. Code that names a
 * record's line asks the lanes for the line taken last, so it has to run before the next scan and
 * before ReadToEnds. Run then joins the findings, judges the start address and works out the
 * download times. Two further functions read the lanes again to list ranges or records that the
 * report does not hold.
 */
#include "check/lanes/lane_check.h"

#include <memory>
#include <optional>
#include <variant>

#include "check/lanes/counted_lane_lines.h"
#include "check/lanes/download_time.h"
#include "check/lanes/lane_messages.h"
#include "check/lanes/memory_map.h"
#include "check/lanes/record_line_fields.h"
#include "lanes/lane_record_scan.h"
#include "platform/text_format.h"

namespace check {

namespace {

using Counted = std::array<std::unique_ptr<CountedLaneLines>, lanes::LANE_COUNT>;

// Strips every line feed at the end, so "text\n\n" gives "text" and the message can stand inside a
// finding; a carriage return would stay.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Good for one Run, which moves the report out. The lane observers hold this object's address, so
// it must stay where it was built, and the names and recordRead it refers to must outlive it.
class LaneChecker {
 public:
  LaneChecker(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
              const std::array<LaneSource, lanes::LANE_COUNT>& lanes,
              const RecordObserver& recordRead)
      : names(laneNames), recordRead(recordRead) {
    for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
      // The observer captures the lane number by value, since the loop variable is gone by the
      // time lines are taken.
      counted[lane] = std::make_unique<CountedLaneLines>(
          lanes[lane], [this, lane](const lanes::LaneLine& line, std::size_t lineNumber) {
            TakeLine(lane, line, lineNumber);
          });
    }
    report.laneNames = laneNames;
  }

  LaneReport Run(std::string_view programName);

 private:
  void TakeLine(std::size_t lane, const lanes::LaneLine& line, std::size_t lineNumber);
  void FormatError(const lanes::LaneFormatError& error);
  void CompareAddresses();
  void ReadToEnds(bool terminated);
  void TakeRecord(const CheckedRecord& record);

  // The lane's line taken last, which is the current record's line only until the next scan.
  std::size_t Line(std::size_t lane) const { return counted[lane]->LineNumber(); }
  const char* Name(std::size_t lane) const { return names[lane].c_str(); }

  const std::array<std::string, lanes::LANE_COUNT>& names;
  const RecordObserver& recordRead;
  Counted counted;
  LaneReport report;
  MemoryMap map;
  // What the records' places show, listed after what their lines show.
  Findings placeWarnings;
  Findings placeNotes;
  std::vector<Overlap> overlapsFound;            // those of the record placed last
  std::optional<std::uint32_t> lastWordAddress;  // of the data record before
  // Counts lines as the reader takes them: a line cut into three pieces counts three here but
  // keeps one line number.
  std::array<std::size_t, lanes::LANE_COUNT> linesTaken{};
  std::array<bool, lanes::LANE_COUNT> lastLineCut{};
};

// Runs inside the reader's line taking, both while records are scanned and while ReadToEnds reads
// on, so lines no record is made from are tested too.
void LaneChecker::TakeLine(std::size_t lane, const lanes::LaneLine& line, std::size_t lineNumber) {
  ++linesTaken[lane];
  // A cut line's record runs on beyond what was taken, and what follows the
  // cut is no record of its own: neither has a checksum to test.
  const bool continuation = lastLineCut[lane];
  // The old flag has to be read before this. Of a line taken in three pieces the first two are cut
  // and the third continues a cut one, so all three are skipped and the line after them is tested
  // again.
  lastLineCut[lane] = line.cut;
  if (line.cut || continuation) return;
  if (const auto mismatch = CheckTektronixChecksum(line.text)) {
    report.warnings.AddMade([&] {
      return platform::FormatText(text::CHECKSUM_MISMATCH, Name(lane), lineNumber,
                                  static_cast<unsigned>(mismatch->stated),
                                  static_cast<unsigned>(mismatch->computed));
    });
  }
}

// Needs the lanes still standing at the lines of the failed record, so Run calls it before
// ReadToEnds. One stop can give several errors: the reader's own, then one for each lane whose
// layout differs from lane 0.
void LaneChecker::FormatError(const lanes::LaneFormatError& error) {
  const std::size_t lane = error.lane;
  report.errors.Add(platform::FormatText(text::FORMAT_ERROR, Name(lane), Line(lane),
                                         WithoutLineEnd(error.message).c_str()));
  // The reader names the first pair of lanes that disagree; every lane that
  // differs from .X0 is named here.
  if (!error.lanesDiffer) return;
  const auto first = ReadRecordLayout(counted[0]->Line().text);
  if (!first) return;
  const std::string firstLayout = DescribeLayout(*first);
  for (std::size_t other = 1; other < lanes::LANE_COUNT; ++other) {
    const auto layout = ReadRecordLayout(counted[other]->Line().text);
    if (!layout) continue;
    const std::string otherLayout = DescribeLayout(*layout);
    // Layouts are compared by their descriptions, so a difference the description does not show is
    // not reported: the message would give the same text twice.
    if (otherLayout == firstLayout) continue;
    report.errors.Add(platform::FormatText(text::LAYOUT_DIFFERS, Name(other), Line(other),
                                           otherLayout.c_str(), Name(0), Line(0),
                                           firstLayout.c_str()));
  }
}

// The loaders read the load address of .X0 only.
void LaneChecker::CompareAddresses() {
  // Lane 0 is the reference, and a lane whose line yields no load address is passed over. A record
  // can give one warning for each of the other lanes.
  const auto first = ReadRecordLayout(counted[0]->Line().text);
  if (!first || !first->loadAddress) return;
  for (std::size_t other = 1; other < lanes::LANE_COUNT; ++other) {
    const auto layout = ReadRecordLayout(counted[other]->Line().text);
    if (!layout || !layout->loadAddress || *layout->loadAddress == *first->loadAddress) continue;
    report.warnings.AddMade([&] {
      return platform::FormatText(text::ADDRESS_DIFFERS, Name(other), Line(other),
                                  static_cast<unsigned>(*layout->loadAddress), Name(0), Line(0),
                                  static_cast<unsigned>(*first->loadAddress));
    });
  }
}

// Takes the lines the loaders would not read, for their checksums and so
// that lanes of unequal length show.
void LaneChecker::ReadToEnds(bool terminated) {
  // A copy from before reading on, as TakeLine raises linesTaken below: 12 lines at the
  // termination record and 15 at the end mean 3 lines after it.
  const auto taken = linesTaken;
  for (auto& lane : counted) {
    // The body is empty because the observer does the work as each line is taken.
    while (lane->NextLine()) {
    }
  }
  bool unequal = false;
  for (std::size_t lane = 1; lane < lanes::LANE_COUNT; ++lane)
    unequal |= linesTaken[lane] != linesTaken[0];
  if (terminated) {
    for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
      if (linesTaken[lane] > taken[lane])
        report.notes.Add(platform::FormatText(text::AFTER_TERMINATION, Name(lane),
                                              linesTaken[lane] - taken[lane]));
    }
  } else if (unequal && report.errors.Empty()) {
    // Reached only without a termination record and without a format error. After a termination
    // record, extra lines show as a note for each lane instead.
    std::string counts;
    for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
      if (lane > 0) counts += ", ";
      counts += platform::FormatText(text::LANE_LINES, Name(lane), linesTaken[lane]);
    }
    report.warnings.Add(platform::FormatText(text::UNEQUAL_LANES, counts.c_str()));
  }
}

// "3FFFFFF0-3FFFFFFF and 00000000-00000017": the words the board writes.
std::string BoardWords(const CheckedRecord& record) {
  // In the example above a record of 40 words is split into 16 words up to the end of the board's
  // memory and 24 from its start. Ends are exclusive, hence the 1 taken off for display.
  const BoardPieces board = PiecesOnBoard(record);
  std::string words;
  for (std::size_t i = 0; i < board.count; ++i) {
    if (i > 0) words += text::AND;
    words += platform::FormatText(text::WORD_SPAN,
                                  static_cast<unsigned long long>(board.pieces[i].start),
                                  static_cast<unsigned long long>(board.pieces[i].end - 1));
  }
  return words;
}

// Notes what is odd about the record's place and maps its words.
void LaneChecker::TakeRecord(const CheckedRecord& record) {
  // Compares with the record just before, not with the highest address so far: of 100, 50 and 75
  // only 50 is noted. An equal address is not out of order.
  if (lastWordAddress && record.wordAddress < *lastWordAddress) {
    placeNotes.AddMade([&] {
      return platform::FormatText(text::OUT_OF_ORDER, record.number, Name(0), record.line,
                                  static_cast<unsigned>(record.wordAddress));
    });
  }
  lastWordAddress = record.wordAddress;
  if (RunsPastAddressSpace(record)) {
    // Added in 64 bits because the sum can pass 32: FFFFFFF0 and 20 words (hex) end at 100000010,
    // which 32 bits would turn into 10.
    const std::uint64_t end = std::uint64_t{record.wordAddress} + record.words;
    placeWarnings.AddMade([&] {
      return platform::FormatText(text::PAST_ADDRESS_SPACE, record.number, Name(0), record.line,
                                  static_cast<unsigned>(record.wordAddress),
                                  static_cast<unsigned long long>(end - 1),
                                  BoardWords(record).c_str());
    });
  }
  // The vector is reused from record to record; emptied here so that the loop below reports this
  // record's overlaps alone.
  overlapsFound.clear();
  if (!map.Place(record, overlapsFound)) {
    placeNotes.AddMade([&] {
      return platform::FormatText(text::BELOW_HELD_RANGES, record.number, Name(0), record.line,
                                  static_cast<unsigned>(record.wordAddress), MAP_RANGE_LIMIT);
    });
  }
  for (const Overlap& overlap : overlapsFound) {
    const auto first = static_cast<unsigned long long>(overlap.words.start);
    const auto last = static_cast<unsigned long long>(overlap.words.end - 1);
    // Without a known earlier writer the warning can name only the record just placed, which is
    // then in second.
    if (overlap.first) {
      placeWarnings.AddMade([&] {
        return platform::FormatText(text::OVERLAP, overlap.first->number, Name(0),
                                    overlap.first->line, overlap.second.number, Name(0),
                                    overlap.second.line, first, last);
      });
    } else {
      placeWarnings.AddMade([&] {
        return platform::FormatText(text::OVERLAP_EARLIER, overlap.second.number, Name(0),
                                    overlap.second.line, first, last);
      });
    }
    report.overlaps.Add(overlap);
  }
  // An empty std::function throws when called, and CheckLanes passes one by default.
  if (recordRead) recordRead(record);
}

LaneReport LaneChecker::Run(std::string_view programName) {
  std::array<lanes::LaneLines*, lanes::LANE_COUNT> sources{};
  for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) sources[lane] = counted[lane].get();

  bool terminated = false;
  std::size_t recordNumber = 0;
  while (!terminated) {
    const lanes::LaneScan scan = ScanLaneRecord(sources);
    if (std::holds_alternative<lanes::EndOfLanes>(scan)) break;
    if (const auto* error = std::get_if<lanes::LaneFormatError>(&scan)) {
      FormatError(*error);
      break;
    }
    const auto& record = std::get<lanes::LaneRecord>(scan);
    ++recordNumber;
    // Done for the termination record as well, and before the next scan replaces the lines it
    // compares.
    CompareAddresses();
    if (record.blockType == lanes::BLOCK_TYPE_TERMINATION) {
      report.startAddress = record.loadAddress;
      report.terminationLine = Line(0);
      terminated = true;
      continue;
    }
    // The data holds the bytes of all four lanes together, 4 to a word: 96 bytes are 24 words.
    const auto words = static_cast<std::uint32_t>(record.data.size() / 4);
    ++report.dataRecords;
    report.payloadBytes += record.data.size();
    TakeRecord({recordNumber, Line(0), record.loadAddress, words});
  }
  ReadToEnds(terminated);
  // Appended after the checksum warnings, which come first in the limited list: with 98 of those
  // and 5 of these, 2 of these are listed and the count is 103.
  report.warnings.Append(placeWarnings);
  report.notes.Append(placeNotes);
  report.rangesHeld = !map.GaveUpRanges();
  if (report.rangesHeld) report.ranges = map.Ranges();

  if (!report.errors.Empty()) {
    report.notes.Add(text::STOPPED_AT_ERROR);
  } else {
    // Both remarks are left out after a format error, since data or a termination record may
    // follow the point where reading stopped.
    if (report.dataRecords == 0) report.notes.Add(text::NO_DATA);
    if (!report.startAddress) report.warnings.Add(text::NO_TERMINATION);
  }
  // The ranges are in board words, so the address is reduced to the board's memory before the
  // look-up. If the map gave up its ranges, nothing is judged here and startInside stays false.
  if (report.startAddress && report.rangesHeld)
    JudgeStartAddress(report, IsInsideRanges(report.ranges, *report.startAddress % BOARD_WORDS));

  // Filled after an error too; the figures then cover only the records read before it.
  DownloadShape shape;
  shape.programNameLength = programName.size();
  shape.dataRecords = report.dataRecords;
  shape.dataBytes = report.payloadBytes;
  shape.hasStartAddress = report.startAddress.has_value();
  report.bytesLoaded = BytesLoaded(shape);
  report.estimates = EstimateWireTimes(shape);
  // The report is a member, so without the move it would be copied.
  return std::move(report);
}

}  // namespace

// The report must have a start address, as the warning reads it unchecked. Each call with inside
// false can add another warning, so call it once per report.
void JudgeStartAddress(LaneReport& report, bool inside) {
  report.startInside = inside;
  // A format error leaves the records after it unread: nothing to judge.
  if (!inside && report.errors.Empty()) {
    report.warnings.Add(
        platform::FormatText(text::START_OUTSIDE, static_cast<unsigned>(*report.startAddress)));
  }
}

void ListRanges(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                const std::array<LaneSource, lanes::LANE_COUNT>& lanes,
                std::string_view programName,
                const std::function<void(const WordRange& range)>& range) {
  // The map gets the callback itself, and the ranges it still holds after the pass are handed over
  // at the end. The whole check runs again and its report is dropped; open files are read from
  // where they stand, so they must be back at their start.
  MemoryMap map(range);
  std::vector<Overlap> overlaps;
  CheckLanes(laneNames, lanes, programName, [&](const CheckedRecord& record) {
    overlaps.clear();
    map.Place(record, overlaps);
  });
  for (const WordRange& held : map.Ranges()) range(held);
}

// Calls recordRead without testing it, so it must not be empty. Open files must stand at their
// start again.
void ListRecords(const std::array<LaneSource, lanes::LANE_COUNT>& lanes, std::size_t dataRecords,
                 const RecordObserver& recordRead) {
  Counted counted;
  std::array<lanes::LaneLines*, lanes::LANE_COUNT> sources{};
  for (std::size_t lane = 0; lane < lanes::LANE_COUNT; ++lane) {
    // The observer is called for every line, so one that does nothing is given rather than an
    // empty one.
    counted[lane] = std::make_unique<CountedLaneLines>(
        lanes[lane], [](const lanes::LaneLine&, std::size_t) {});
    sources[lane] = counted[lane].get();
  }
  // The check found these records before any termination or format error.
  for (std::size_t number = 1; number <= dataRecords; ++number) {
    const lanes::LaneScan scan = ScanLaneRecord(sources);
    const auto* record = std::get_if<lanes::LaneRecord>(&scan);
    // Ends the list early and silently if the lanes no longer give the data record expected here.
    if (record == nullptr || record->blockType != lanes::BLOCK_TYPE_DATA) return;  // changed since
    recordRead({number, counted[0]->LineNumber(), record->loadAddress,
                static_cast<std::uint32_t>(record->data.size() / 4)});
  }
}

// Looks at the counts, so findings past the listing limit matter too. Notes do not: a report with
// nothing else gives 0.
int ExitCode(const LaneReport& report) {
  if (!report.errors.Empty()) return 2;
  return report.warnings.Empty() ? 0 : 1;
}

LaneReport CheckLanes(const std::array<std::string, lanes::LANE_COUNT>& laneNames,
                      const std::array<LaneSource, lanes::LANE_COUNT>& lanes,
                      std::string_view programName, const RecordObserver& recordRead) {
  // The temporary checker lives until Run has returned, and the report comes back by value, so
  // nothing returned refers to it.
  return LaneChecker(laneNames, lanes, recordRead).Run(programName);
}

}  // namespace check
