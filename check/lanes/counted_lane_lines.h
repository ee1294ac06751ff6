#pragma once
// A lane's lines as the record reader takes them (LaneLines::NextLine, its
// rules untouched), from a text in memory or from a file read in blocks,
// while telling which line of the file each one is and showing every line
// taken to an observer. Reading a file in blocks keeps a check of a big
// program fast; the reader's own FileLaneLines takes one byte per call.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lanes/lane_lines.h"

namespace check {

// Where a lane's bytes come from: the open file when there is one, else
// the text.
struct LaneSource {
  std::FILE* file = nullptr;
  std::string_view text;
};

class CountedLaneLines final : public lanes::LaneLines {
 public:
  // Called with each line once the reader has taken it, and its line
  // number in the file (from 1; the rest of a cut line keeps the number of
  // its start).
  using LineObserver = std::function<void(const lanes::LaneLine& line, std::size_t lineNumber)>;

  CountedLaneLines(LaneSource source, LineObserver observer);

  // True when reading the file failed (the reader then says it cannot read
  // the lane).
  bool ReadFailed() const override { return readFailed; }

  // The file line of the line taken last; 0 before the first.
  std::size_t LineNumber() const { return lineNumber; }
  // The line taken last.
  const lanes::LaneLine& Line() const { return line; }

 private:
  int NextByte() override;
  void TakeLineBytes(std::string& line) override;
  void LineTaken(const lanes::LaneLine& taken) override;
  bool Refill();

  std::FILE* file;
  LineObserver observer;
  std::vector<char> block;  // the file's bytes read last
  std::string_view rest;    // what of them (or of the text) is still to be taken
  bool ended = false;
  bool readFailed = false;
  lanes::LaneLine line;
  std::size_t lineNumber = 0;
  std::size_t nextLineNumber = 1;
};

}  // namespace check
