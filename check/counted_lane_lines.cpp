#include "check/counted_lane_lines.h"

namespace check {

int CountedLaneLines::NextByte() {
  if (given < bytes.size()) return static_cast<unsigned char>(bytes[given++]);
  if (endDue) {
    endDue = false;
    return -1;
  }
  auto next = source.NextLine();
  if (!next) return -1;
  line = std::move(*next);
  lineNumber = nextLineNumber;
  if (!line.cut) ++nextLineNumber;
  observer(line, lineNumber);

  // The bytes must make the reader's own line taking yield this very line:
  // a cut line needs all LANE_LINE_LIMIT bytes (whatever follows a NUL is
  // never looked at), a line without a line feed (the file's last, or one
  // cut short by a NUL) needs a "no byte" behind it, and an empty text (a
  // line that starts with a NUL) a NUL, so that it is a line at all.
  bytes = line.text;
  if (line.cut && bytes.size() < LANE_LINE_LIMIT) {
    bytes.push_back('\0');
    bytes.resize(LANE_LINE_LIMIT, ' ');
  } else if (bytes.empty()) {
    bytes.push_back('\0');
  }
  endDue = !line.cut && bytes.back() != '\n';
  given = 0;
  return static_cast<unsigned char>(bytes[given++]);
}

}  // namespace check
