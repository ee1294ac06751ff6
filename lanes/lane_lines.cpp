#include "lanes/lane_lines.h"

namespace lanes {

std::optional<LaneLine> LaneLines::NextLine() {
  std::string bytes;
  while (bytes.size() < LANE_LINE_LIMIT) {
    const int byte = NextByte();
    if (byte < 0) break;
    bytes.push_back(static_cast<char>(byte));
    if (byte == '\n') break;
  }
  if (bytes.empty()) return std::nullopt;
  LaneLine line;
  line.cut = bytes.size() == LANE_LINE_LIMIT && bytes.back() != '\n';
  // The record text ends at a NUL byte, as any C text would; what follows it
  // is never taken for a field.
  line.text = bytes.substr(0, bytes.find('\0'));
  LineTaken(line);
  return line;
}

int TextLaneLines::NextByte() {
  if (rest.empty()) return -1;
  const auto byte = static_cast<unsigned char>(rest.front());
  rest.remove_prefix(1);
  return byte;
}

bool FileLaneLines::ReadFailed() const { return file != nullptr && std::ferror(file) != 0; }

int FileLaneLines::NextByte() {
  // Checking the flags first keeps an ended lane ended, even where getc
  // would try the device again after its end.
  if (file == nullptr || std::feof(file) != 0 || std::ferror(file) != 0) return -1;
  const int byte = std::getc(file);
  return byte == EOF ? -1 : byte;
}

}  // namespace lanes
