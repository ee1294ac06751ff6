#include "check/lanes/memory_map.h"

#include <algorithm>
#include <iterator>

namespace check {

BoardPieces PiecesOnBoard(const CheckedRecord& record) {
  BoardPieces board;
  if (record.words == 0) return board;
  const std::uint64_t start = record.wordAddress % BOARD_WORDS;
  const std::uint64_t end = start + record.words;
  if (record.words >= BOARD_WORDS) {
    board.pieces[board.count++] = {0, BOARD_WORDS};
  } else if (end <= BOARD_WORDS) {
    board.pieces[board.count++] = {start, end};
  } else {
    board.pieces[board.count++] = {start, BOARD_WORDS};
    board.pieces[board.count++] = {0, end - BOARD_WORDS};
  }
  return board;
}

bool RunsPastAddressSpace(const CheckedRecord& record) {
  return record.words > 0 && std::uint64_t{record.wordAddress} + record.words > BOARD_WORDS;
}

bool MemoryMap::Place(const CheckedRecord& record, std::vector<Overlap>& found) {
  const BoardPieces board = PiecesOnBoard(record);
  for (std::size_t i = 0; i < board.count; ++i) {
    // Touching a range given up would merge with it.
    if (floor && board.pieces[i].start <= *floor) return false;
  }
  for (std::size_t i = 0; i < board.count; ++i) PlacePiece(record, board.pieces[i], found);
  while (ranges.size() > MAP_RANGE_LIMIT) {
    const auto lowest = ranges.begin();
    floor = lowest->second.end;
    if (givenUp) givenUp({lowest->first, lowest->second.end});
    ranges.erase(lowest);
  }
  return true;
}

void MemoryMap::PlacePiece(const CheckedRecord& record, WordRange piece,
                           std::vector<Overlap>& found) {
  // The ranges the piece overlaps or touches: from the last one starting at
  // or below it, if it reaches the piece, to the last one starting at or
  // before its end.
  auto first = ranges.upper_bound(piece.start);
  if (first != ranges.begin() && std::prev(first)->second.end >= piece.start) --first;
  auto last = first;
  std::uint64_t start = piece.start;
  Range merged{piece.end, record, piece.start};
  for (; last != ranges.end() && last->first <= piece.end; ++last) {
    const std::uint64_t rangeStart = last->first;
    const Range& range = last->second;
    const std::uint64_t overlapStart = std::max(piece.start, rangeStart);
    const std::uint64_t overlapEnd = std::min(piece.end, range.end);
    if (overlapStart < overlapEnd) {
      // Named with the record reaching furthest where the overlap reaches
      // its words; the earlier in address order first, as a reader lists
      // them. Elsewhere the words' writer is no longer known.
      Overlap overlap{std::nullopt, record, {overlapStart, overlapEnd}};
      if (overlapEnd > range.reachStart) {
        overlap.words.start = std::max(overlapStart, range.reachStart);
        const bool reachFirst = range.reachStart != piece.start
                                    ? range.reachStart < piece.start
                                    : range.reach.number < record.number;
        overlap.first = reachFirst ? range.reach : record;
        overlap.second = reachFirst ? record : range.reach;
      }
      found.push_back(overlap);
    }
    start = std::min(start, rangeStart);
    // The earlier record keeps the reach where both end alike.
    if (range.end >= merged.end) merged = range;
  }
  ranges.erase(first, last);
  ranges.emplace(start, merged);
}

std::vector<WordRange> MemoryMap::Ranges() const {
  std::vector<WordRange> list;
  list.reserve(ranges.size());
  for (const auto& [start, range] : ranges) list.push_back({start, range.end});
  return list;
}

bool IsInsideRanges(const std::vector<WordRange>& ranges, std::uint64_t word) {
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), word,
                       [](std::uint64_t w, const WordRange& r) { return w < r.start; });
  return after != ranges.begin() && word < std::prev(after)->end;
}

}  // namespace check
