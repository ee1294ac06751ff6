#include "check/lanes/counted_lane_lines.h"

namespace check {

namespace {

constexpr std::size_t BLOCK_BYTES = 64 * 1024;

}  // namespace

CountedLaneLines::CountedLaneLines(LaneSource source, LineObserver observer)
    : file(source.file), observer(std::move(observer)), rest(source.text) {}

bool CountedLaneLines::Refill() {
  // Once the end is met the file is not read again, so a read error keeps its flag.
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

int CountedLaneLines::NextByte() {
  if (rest.empty() && !Refill()) {
    ended = true;
    return -1;
  }
  const char byte = rest.front();
  rest.remove_prefix(1);
  // The cast keeps bytes 80 to FF hex apart from the -1 that means no byte.
  return static_cast<unsigned char>(byte);
}

void CountedLaneLines::TakeLineBytes(std::string& line) {
  // A line that runs on past the block goes on in the next one.
  while (!lanes::TakeLineBytesOf(rest, line)) {
    if (!Refill()) {
      ended = true;
      return;
    }
  }
}

// The rest of a line the reader cut at its limit keeps the line's number.
void CountedLaneLines::LineTaken(const lanes::LaneLine& taken) {
  line = taken;
  lineNumber = nextLineNumber;
  if (!line.cut) ++nextLineNumber;
  observer(line, lineNumber);
}

}  // namespace check
