#pragma once
// The memory a program's data records fill, as the board stores them:
// merged word intervals, built as the records come, so that the work grows
// with the number of records and the memory with the number of separate
// ranges, up to a limit: past it the lowest ranges are given up.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "check/lanes/lane_report.h"

namespace check {

// The board's memory is 2^32 bytes and wraps there; lane addresses count
// 32-bit words, so word w is stored at byte address 4 * w modulo 2^32: word
// w + BOARD_WORDS lands on word w.
inline constexpr std::uint64_t BOARD_WORDS = std::uint64_t{1} << 30;

// The board words a record writes: one range, or two where it runs past the
// top of memory and goes on at word 0.
struct BoardPieces {
  WordRange pieces[2];
  std::size_t count = 0;
};
BoardPieces PiecesOnBoard(const CheckedRecord& record);

// True when some of the record's words lie past byte address FFFFFFFF.
bool RunsPastAddressSpace(const CheckedRecord& record);

// The separate ranges a map holds: some 100 bytes each.
inline constexpr std::size_t MAP_RANGE_LIMIT = 16384;

class MemoryMap {
 public:
  // Past MAP_RANGE_LIMIT separate ranges the lowest is given up, handed to
  // givenUp (when given): records placed in address order, as linkers
  // write them, are mapped in full all the same, the ranges given up
  // coming out in address order.
  using RangeSink = std::function<void(const WordRange& range)>;
  explicit MemoryMap(RangeSink givenUp = {}) : givenUp(std::move(givenUp)) {}

  // Places a data record's words as the board stores them (PiecesOnBoard)
  // and appends to `found` each overlap with words placed before. Records
  // without data fill nothing. False, placing nothing, for a record that
  // reaches down to the ranges given up: its words there can be neither
  // merged nor checked.
  bool Place(const CheckedRecord& record, std::vector<Overlap>& found);

  // The ranges held, merged, in address order; touching records merge too.
  std::vector<WordRange> Ranges() const;

  // True once a range was given up.
  bool GaveUpRanges() const { return floor.has_value(); }

 private:
  struct Range {
    std::uint64_t end = 0;
    // The record that reaches furthest in the range, and where its words
    // there begin: the one an overlap in that stretch is named with.
    CheckedRecord reach;
    std::uint64_t reachStart = 0;
  };

  void PlacePiece(const CheckedRecord& record, WordRange piece, std::vector<Overlap>& found);

  RangeSink givenUp;
  std::map<std::uint64_t, Range> ranges;  // by start
  std::optional<std::uint64_t> floor;     // the end of the highest range given up
};

// True when the word lies in one of the ranges (sorted, as Ranges gives them).
bool IsInsideRanges(const std::vector<WordRange>& ranges, std::uint64_t word);

}  // namespace check
