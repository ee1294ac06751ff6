#pragma once
// The memory a program's data records fill, as the board stores them:
// merged word intervals, built as the records come, so that the work and
// the memory grow with the number of separate ranges, never with the number
// of records or the size of the image.

#include <cstdint>
#include <map>
#include <vector>

#include "check/lane_report.h"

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

class MemoryMap {
 public:
  // Places a data record's words as the board stores them (PiecesOnBoard)
  // and appends to `found` each overlap with words placed before. Records
  // without data fill nothing.
  void Place(const CheckedRecord& record, std::vector<Overlap>& found);

  // Merged, in address order; touching records merge too.
  std::vector<WordRange> Ranges() const;

 private:
  struct Range {
    std::uint64_t end = 0;
    // The record that reaches furthest in the range, and where its words
    // there begin: the one an overlap in that stretch is named with.
    CheckedRecord reach;
    std::uint64_t reachStart = 0;
  };

  void PlacePiece(const CheckedRecord& record, WordRange piece, std::vector<Overlap>& found);

  std::map<std::uint64_t, Range> ranges;  // by start
};

// True when the word lies in one of the ranges (sorted, as Ranges gives them).
bool IsInsideRanges(const std::vector<WordRange>& ranges, std::uint64_t word);

}  // namespace check
