#include "check/counted_lane_lines.h"

namespace check {

namespace {

constexpr std::size_t BLOCK_BYTES = 64 * 1024;

}  // namespace

CountedLaneLines::CountedLaneLines(LaneSource source, LineObserver observer)
    : file(source.file), observer(std::move(observer)), rest(source.text) {}

bool CountedLaneLines::Refill() {
  if (file == nullptr || ended) return false;
  block.resize(BLOCK_BYTES);
  const std::size_t got = std::fread(block.data(), 1, block.size(), file);
  if (got == 0) {
    readFailed = std::ferror(file) != 0;
    return false;
  }
  rest = std::string_view(block.data(), got);
  return true;
}

// A line ends where the reader's line taking ends it: at a line feed, at
// the line limit, or at the end of the lane.
int CountedLaneLines::NextByte() {
  if (rest.empty() && !Refill()) {
    ended = true;
    if (!lineBytes.empty()) FinishLine();
    return -1;
  }
  const char byte = rest.front();
  rest.remove_prefix(1);
  lineBytes.push_back(byte);
  if (byte == '\n' || lineBytes.size() == LANE_LINE_LIMIT) FinishLine();
  return static_cast<unsigned char>(byte);
}

void CountedLaneLines::FinishLine() {
  line.cut = lineBytes.size() == LANE_LINE_LIMIT && lineBytes.back() != '\n';
  line.text.assign(lineBytes, 0, lineBytes.find('\0'));
  lineBytes.clear();
  lineNumber = nextLineNumber;
  if (!line.cut) ++nextLineNumber;
  observer(line, lineNumber);
}

}  // namespace check
