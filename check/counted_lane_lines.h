#pragma once
// A lane's lines handed on to the record reader exactly as they come from
// the lane itself, while telling which line of the file each one is and
// showing every line taken to an observer.

#include <cstddef>
#include <functional>
#include <string>

#include "lanes/lane_lines.h"

namespace check {

class CountedLaneLines final : public LaneLines {
 public:
  // Called with each line as it is taken and its line number in the file
  // (from 1; the rest of a cut line keeps the number of its start).
  using LineObserver = std::function<void(const LaneLine& line, std::size_t lineNumber)>;

  CountedLaneLines(LaneLines& source, LineObserver observer)
      : source(source), observer(std::move(observer)) {}

  bool ReadFailed() const override { return source.ReadFailed(); }

  // The file line of the line taken last; 0 before the first.
  std::size_t LineNumber() const { return lineNumber; }
  // The line taken last.
  const LaneLine& Line() const { return line; }

 private:
  int NextByte() override;

  LaneLines& source;
  LineObserver observer;
  LaneLine line;
  std::string bytes;      // what the reader is given for the line taken last
  std::size_t given = 0;  // how many of them it has had
  bool endDue = false;    // the line ends without line feed or cut: one "no byte" ends it
  std::size_t lineNumber = 0;
  std::size_t nextLineNumber = 1;
};

}  // namespace check
