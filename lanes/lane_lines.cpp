#include "lanes/lane_lines.h"

namespace lanes {

std::optional<LaneLine> LaneLines::NextLine() {
  LaneLine line;
  std::string& bytes = line.text;
  bytes.reserve(LANE_LINE_LIMIT);
  TakeLineBytes(bytes);
  if (bytes.empty()) return std::nullopt;
  line.cut = bytes.size() == LANE_LINE_LIMIT && bytes.back() != '\n';
  // The record text ends at a NUL byte, as any C text would; what follows it
  // is never taken for a field.
  if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  LineTaken(line);
  return line;
}

void LaneLines::TakeLineBytes(std::string& line) {
  while (line.size() < LANE_LINE_LIMIT) {
    const int byte = NextByte();
    if (byte < 0) break;
    line.push_back(static_cast<char>(byte));
    if (byte == '\n') break;
  }
}

bool TakeLineBytesOf(std::string_view& rest, std::string& line) {
  const std::size_t wanted = LANE_LINE_LIMIT - line.size();
  const std::string_view window = rest.substr(0, wanted);
  const std::size_t feed = window.find('\n');
  const std::size_t taken = feed == std::string_view::npos ? window.size() : feed + 1;
  line.append(window.data(), taken);
  rest.remove_prefix(taken);
  return feed != std::string_view::npos || taken == wanted;
}

void TextLaneLines::TakeLineBytes(std::string& line) { TakeLineBytesOf(rest, line); }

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
